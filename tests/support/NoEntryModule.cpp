// A shared object that is no GUI module: it has no entry.
int updater_not_a_gui_module = 0;
