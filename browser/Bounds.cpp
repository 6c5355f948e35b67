// The bounding pass. It tokenises the way the HTML standard does (comments, raw-text elements,
// script escapes, quoted attributes, CDATA and self-closing tags only in SVG and MathML) and
// follows the tree builder's stack of open elements closely enough to know each tag's depth:
// end tags close only what is open and in scope, start tags close what they imply (p, li,
// cells...), formatting elements are re-opened as the parser would. Where the model and gumbo
// could differ, the model errs towards more depth, so a bound on the model is a bound on gumbo.
#include "browser/Bounds.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace browser {

namespace {

// Bits that BOUND_TAGS combines for a name. HtmlStart tests kRawText, then kVoid, then kClosesP
// before it looks at single names, so a tag with several bits takes the first branch that fits: hr
// is void and closes p, and it is the void branch that closes the p.
enum Flag : std::uint32_t {
  kVoid = 1,           // never has content
  kSpecial = 2,        // the standard's "special" category (HTML)
  kFormatting = 4,     // re-opened by the parser when left open
  kBoundary = 8,       // ends the default scope (HTML)
  kMarker = 16,        // starts a section of the formatting list
  kClosesP = 32,       // a start tag that closes an open p
  // A heading start tag pops a heading that is the current element, so <h1>a<h2> gives siblings,
  // while <h1><span><h2> nests.
  kHeading = 64,       //
  kRawText = 128,      // content is text up to the matching end tag
  kBreakout = 256,     // leaves SVG/MathML content when met there
  kIntegration = 512,  // SVG/MathML element whose content is HTML
  kTableBit = 1024,    // table structure: only valid in a table
};

// One list expanded three times, into the enum, the names and the flags, so an id indexes all
// three alike. Spell a name in lower case and list it once: lookups compare it with lower-cased
// input. A name longer than the 16-byte buffer in Intern would not be found.
#define BOUND_TAGS(X)                                               \
  X(Html, "html", kSpecial | kBoundary)                             \
  X(Head, "head", kSpecial | kBreakout)                             \
  X(Body, "body", kSpecial | kBreakout)                             \
  X(Frameset, "frameset", kSpecial)                                 \
  X(A, "a", kFormatting)                                            \
  X(B, "b", kFormatting | kBreakout)                                \
  X(Big, "big", kFormatting | kBreakout)                            \
  X(Code, "code", kFormatting | kBreakout)                          \
  X(Em, "em", kFormatting | kBreakout)                              \
  X(Font, "font", kFormatting)                                      \
  X(I, "i", kFormatting | kBreakout)                                \
  X(Nobr, "nobr", kFormatting | kBreakout)                          \
  X(S, "s", kFormatting | kBreakout)                                \
  X(Small, "small", kFormatting | kBreakout)                        \
  X(Strike, "strike", kFormatting | kBreakout)                      \
  X(Strong, "strong", kFormatting | kBreakout)                      \
  X(Tt, "tt", kFormatting | kBreakout)                              \
  X(U, "u", kFormatting | kBreakout)                                \
  X(Address, "address", kSpecial | kClosesP)                        \
  X(Article, "article", kSpecial | kClosesP)                        \
  X(Aside, "aside", kSpecial | kClosesP)                            \
  X(Blockquote, "blockquote", kSpecial | kClosesP | kBreakout)      \
  X(Center, "center", kSpecial | kClosesP | kBreakout)              \
  X(Details, "details", kSpecial | kClosesP)                        \
  X(Dialog, "dialog", kClosesP)                                     \
  X(Dir, "dir", kSpecial | kClosesP)                                \
  X(Div, "div", kSpecial | kClosesP | kBreakout)                    \
  X(Dl, "dl", kSpecial | kClosesP | kBreakout)                      \
  X(Fieldset, "fieldset", kSpecial | kClosesP)                      \
  X(Figcaption, "figcaption", kSpecial | kClosesP)                  \
  X(Figure, "figure", kSpecial | kClosesP)                          \
  X(Footer, "footer", kSpecial | kClosesP)                          \
  X(Header, "header", kSpecial | kClosesP)                          \
  X(Hgroup, "hgroup", kSpecial | kClosesP)                          \
  X(Main, "main", kSpecial | kClosesP)                              \
  X(Menu, "menu", kSpecial | kClosesP | kBreakout)                  \
  X(Nav, "nav", kSpecial | kClosesP)                                \
  X(Ol, "ol", kSpecial | kClosesP | kBreakout)                      \
  X(P, "p", kSpecial | kClosesP | kBreakout)                        \
  X(Search, "search", kSpecial | kClosesP)                          \
  X(Section, "section", kSpecial | kClosesP)                        \
  X(Summary, "summary", kSpecial | kClosesP)                        \
  X(Ul, "ul", kSpecial | kClosesP | kBreakout)                      \
  X(Pre, "pre", kSpecial | kClosesP | kBreakout)                    \
  X(Listing, "listing", kSpecial | kClosesP | kBreakout)            \
  X(Form, "form", kSpecial | kClosesP)                              \
  X(H1, "h1", kSpecial | kClosesP | kHeading | kBreakout)           \
  X(H2, "h2", kSpecial | kClosesP | kHeading | kBreakout)           \
  X(H3, "h3", kSpecial | kClosesP | kHeading | kBreakout)           \
  X(H4, "h4", kSpecial | kClosesP | kHeading | kBreakout)           \
  X(H5, "h5", kSpecial | kClosesP | kHeading | kBreakout)           \
  X(H6, "h6", kSpecial | kClosesP | kHeading | kBreakout)           \
  X(Hr, "hr", kSpecial | kClosesP | kVoid | kBreakout)              \
  X(Li, "li", kSpecial | kBreakout)                                 \
  X(Dd, "dd", kSpecial | kBreakout)                                 \
  X(Dt, "dt", kSpecial | kBreakout)                                 \
  X(Button, "button", kSpecial)                                     \
  X(Applet, "applet", kSpecial | kBoundary | kMarker)               \
  X(Marquee, "marquee", kSpecial | kBoundary | kMarker)             \
  X(Object, "object", kSpecial | kBoundary | kMarker)               \
  X(Template, "template", kSpecial | kBoundary | kMarker)           \
  X(Table, "table", kSpecial | kBoundary | kBreakout)               \
  X(Caption, "caption", kSpecial | kBoundary | kMarker | kTableBit) \
  X(Colgroup, "colgroup", kSpecial | kTableBit)                     \
  X(Col, "col", kSpecial | kVoid | kTableBit)                       \
  X(Tbody, "tbody", kSpecial | kTableBit)                           \
  X(Thead, "thead", kSpecial | kTableBit)                           \
  X(Tfoot, "tfoot", kSpecial | kTableBit)                           \
  X(Tr, "tr", kSpecial | kTableBit)                                 \
  X(Td, "td", kSpecial | kBoundary | kMarker | kTableBit)           \
  X(Th, "th", kSpecial | kBoundary | kMarker | kTableBit)           \
  X(Select, "select", kSpecial)                                     \
  X(Option, "option", 0)                                            \
  X(Optgroup, "optgroup", 0)                                        \
  X(Script, "script", kSpecial | kRawText)                          \
  X(Style, "style", kSpecial | kRawText)                            \
  X(Xmp, "xmp", kSpecial | kRawText | kClosesP)                     \
  X(Iframe, "iframe", kSpecial | kRawText)                          \
  X(Noembed, "noembed", kSpecial | kRawText)                        \
  X(Noframes, "noframes", kSpecial | kRawText)                      \
  X(Textarea, "textarea", kSpecial | kRawText)                      \
  X(Title, "title", kSpecial | kRawText | kIntegration)             \
  X(Plaintext, "plaintext", kSpecial | kRawText | kClosesP)         \
  X(Area, "area", kSpecial | kVoid)                                 \
  X(Base, "base", kSpecial | kVoid)                                 \
  X(Basefont, "basefont", kSpecial | kVoid)                         \
  X(Bgsound, "bgsound", kSpecial | kVoid)                           \
  X(Br, "br", kSpecial | kVoid | kBreakout)                         \
  X(Embed, "embed", kSpecial | kVoid | kBreakout)                   \
  X(Frame, "frame", kSpecial | kVoid)                               \
  X(Img, "img", kSpecial | kVoid | kBreakout)                       \
  X(Image, "image", kVoid)                                          \
  X(Input, "input", kSpecial | kVoid)                               \
  X(Keygen, "keygen", kSpecial | kVoid)                             \
  X(Link, "link", kSpecial | kVoid)                                 \
  X(Meta, "meta", kSpecial | kVoid | kBreakout)                     \
  X(Param, "param", kSpecial | kVoid)                               \
  X(Source, "source", kSpecial | kVoid)                             \
  X(Track, "track", kSpecial | kVoid)                               \
  X(Wbr, "wbr", kSpecial | kVoid)                                   \
  X(Rb, "rb", 0)                                                    \
  X(Rp, "rp", 0)                                                    \
  X(Rt, "rt", 0)                                                    \
  X(Rtc, "rtc", 0)                                                  \
  X(Ruby, "ruby", kBreakout)                                        \
  X(Span, "span", kBreakout)                                        \
  X(Sub, "sub", kBreakout)                                          \
  X(Sup, "sup", kBreakout)                                          \
  X(Var, "var", kBreakout)                                          \
  X(Svg, "svg", 0)                                                  \
  X(Math, "math", 0)                                                \
  X(ForeignObject, "foreignobject", kIntegration)                   \
  X(Desc, "desc", kIntegration)                                     \
  X(Mi, "mi", kIntegration)                                         \
  X(Mo, "mo", kIntegration)                                         \
  X(Mn, "mn", kIntegration)                                         \
  X(Ms, "ms", kIntegration)                                         \
  X(Mtext, "mtext", kIntegration)                                   \
  X(AnnotationXml, "annotation-xml", 0)

// Ids of listed names run from 0 to kKnownTags - 1. Intern hands out ids from kKnownTags upwards
// to other names, so a comparison with kKnownTags tells the two apart.
enum Tag : int {
#define BOUND_ENUM(id, name, flags) k##id,
  BOUND_TAGS(BOUND_ENUM)
#undef BOUND_ENUM
      kKnownTags
};

constexpr const char* kNames[] = {
#define BOUND_NAME(id, name, flags) name,
    BOUND_TAGS(BOUND_NAME)
#undef BOUND_NAME
};

constexpr std::uint32_t kFlags[] = {
#define BOUND_FLAGS(id, name, flags) std::uint32_t(flags),
    BOUND_TAGS(BOUND_FLAGS)
#undef BOUND_FLAGS
};

inline bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\f' || c == '\r'; }
// Setting bit 0x20 folds case, and the cast turns anything below 'a' into a large number, so one
// comparison does. 'G' gives 6 and passes; '@' gives 255 and '[' gives 26, and both fail.
inline bool IsAlpha(char c) { return static_cast<unsigned char>((c | 0x20) - 'a') < 26; }
// Folds ASCII alone, whatever the locale, so the bytes of multi-byte UTF-8 characters pass through
// unchanged.
inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c | 0x20) : c; }

// The known names by hash of their lower-case spelling; the table is built once.
class KnownNames {
 public:
  // Open addressing: a name whose slot is taken moves on to the next free one. Slots hold -1 while
  // empty, and the list must stay shorter than the table, because both this loop and Find stop at
  // an empty slot.
  KnownNames() {
    slots_.fill(-1);
    for (int id = 0; id < kKnownTags; ++id) {
      const std::size_t len = std::strlen(kNames[id]);
      len_[id] = static_cast<std::uint8_t>(len);
      std::uint32_t h = Hash(kNames[id], len);
      while (slots_[h & kMask] >= 0) ++h;
      slots_[h & kMask] = static_cast<std::int16_t>(id);
    }
  }
  // 32-bit FNV-1a. Intern computes the same hash while it lower-cases a name, so the start value
  // and the multiplier must be changed in both places together.
  static std::uint32_t Hash(const char* s, std::size_t n) {
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(s[i])) * 16777619u;
    return h;
  }
  // `lower` is the name in lower case.
  int Find(const char* lower, std::size_t n, std::uint32_t h) const {
    for (;; ++h) {
      const int id = slots_[h & kMask];
      if (id < 0) return -1;
      // The length is compared first, so memcmp reads no further than the listed name, and "b"
      // does not match "big".
      if (len_[id] == n && std::memcmp(kNames[id], lower, n) == 0) return id;
    }
  }

 private:
  // One less than a power of two, so masking a hash works as the remainder by 512 and a probe
  // wraps from slot 511 to slot 0.
  static constexpr std::uint32_t kMask = 511;
  std::array<std::int16_t, kMask + 1> slots_;
  std::uint8_t len_[kKnownTags];
};

const KnownNames& Known() {
  static const KnownNames names;
  return names;
}

// An element the model holds open, with the nearest entries at or below it of each kind, so
// every scope question is answered without walking the stack.
struct Open {
  int id;
  // Links entries of one name into a list that starts at top_. Pop puts this value back into top_,
  // so finding the topmost entry of a name needs no search.
  int below;  // the next entry down with the same name
  // Each is a stack index, which may be the entry's own, or -1 when there is no such entry. Push
  // fills them from the entry below and they are not changed afterwards.
  int lastBoundary, lastListBoundary, lastButtonBoundary, lastTableBoundary, lastSpecial;
  int lastHtml;  // nearest entry in the HTML namespace
  // Index into fmt_, or -1. It pairs with Fmt::stack: whatever moves or removes one side has to
  // update the other.
  int fmt;       // its entry in the formatting list
  bool foreign;  // SVG or MathML
  // Differs from foreign at an integration point: foreignObject is itself an SVG element, but its
  // children follow the HTML rules, so there foreign is true and this is false.
  bool childrenForeign;
  // PushMarker is called right after such an element is opened, and Pop undoes it through
  // ClearToMarker, so markers and open marker elements stay paired.
  bool marker;
};

// An entry of the parser's list of active formatting elements. It outlives its element when
// something else closes that element, and that is what lets Reconstruct open it again.
struct Fmt {
  int id;  // -1: a section marker
  // Hash of the attribute text as written. Two tags count as alike when both the id and this value
  // match.
  std::uint32_t attributes;
  int stack;  // -1 when not open
};

struct TagToken {
  // Byte offsets into the input, from the '<' up to but not including the byte after the '>'.
  std::size_t begin = 0, end = 0;
  int id = -1;
  bool selfClosing = false;
  int attributes = 0;
  std::uint32_t attributeHash = 0;
  bool fontBreaks = false;  // a font tag with color, face or size
  bool htmlAnnotation = false;
};

// Walks the input once, from front to back. Construct it, call Run, then ask Rewritten, and call
// Take once if there were changes. It keeps a pointer to the input and a reference to the report,
// so both must outlive it. Once report_.cut is set, the output takes no further edits.
class Pass {
 public:
  Pass(const char* s, std::size_t n, BoundsReport& report) : s_(s), n_(n), report_(report) {
    // Intern adds one element for a new unknown name, so top_ can be indexed by an id that Intern
    // returned without a bounds check.
    top_.assign(kKnownTags, -1);
  }

  void Run();
  bool Rewritten() const { return rewritten_; }
  std::string Take() {
    // Copies what follows the last edit up to the end of the kept page. After a cut, end_ is where
    // the cut fell, so the rest of the input is left out.
    if (end_ > flushed_) out_.append(s_ + flushed_, end_ - flushed_);
    return std::move(out_);
  }

 private:
  // ---- Output: spans of the input with pieces dropped or added.
  void Drop(std::size_t b, std::size_t e) {
    // After a cut the kept text is fixed by end_ and flushed_, and a later edit would disturb it.
    if (report_.cut) return;
    out_.append(s_ + flushed_, b - flushed_);
    flushed_ = e;
    rewritten_ = true;
  }
  // Adds text without consuming input: flushed_ is set to `at` itself, so the bytes from there on
  // are still copied later.
  void Insert(std::size_t at, std::string_view text) {
    if (report_.cut) return;
    out_.append(s_ + flushed_, at - flushed_);
    out_.append(text);
    flushed_ = at;
    rewritten_ = true;
  }
  // False when the budget is spent: the page ends at `at`.
  bool Count(std::size_t at, long nodes = 1) {
    // Once the budget is spent the answer stays false and the first cut position stands.
    if (report_.cut) return false;
    report_.nodes += nodes;
    // Reaching a limit exactly is still allowed. Both budgets are tested here, so additions made
    // elsewhere to nodes or scopeSteps take effect at the next call.
    if (report_.nodes <= kMaxNodes && report_.scopeSteps <= kMaxScopeSteps) return true;
    end_ = at;
    report_.cut = true;
    rewritten_ = true;
    if (flushed_ > at) {  // undo what the current token wrote past the cut
      // Run stores these marks just before it handles a token, so going back to them loses the
      // edits of that one token. Take then copies the input from the restored flushed_ up to the
      // cut.
      out_.resize(markOut_);
      flushed_ = markFlushed_;
    }
    return false;
  }

  // ---- Tokenizer.
  int Intern(std::size_t b, std::size_t e);
  bool ReadTag(std::size_t nameBegin, TagToken& t, bool endTag);
  void Text(std::size_t b, std::size_t e);
  void Markup(std::size_t at);
  // Returns n_ when c does not occur, which callers treat as the end of the page. `from` may equal
  // n_ but not exceed it, since n_ - from is unsigned.
  std::size_t SkipTo(std::size_t from, char c) const {
    const void* p = std::memchr(s_ + from, c, n_ - from);
    return p ? static_cast<const char*>(p) - s_ : n_;
  }
  std::size_t FindEndTag(std::size_t from, const char* name) const;
  std::size_t ScriptEnd(std::size_t from) const;
  bool NameAt(std::size_t at, const char* name) const;
  void RawText(const TagToken& t);

  // ---- Tree model.
  int Depth() const { return static_cast<int>(stack_.size()); }
  const Open* Top() const { return stack_.empty() ? nullptr : &stack_.back(); }
  int TopId() const { return stack_.empty() ? -1 : stack_.back().id; }
  // Gives 0 for -1 and for unknown names, so TopId() can be passed in with an empty stack, and an
  // unknown element acts as an ordinary one that is not special.
  std::uint32_t FlagsOf(int id) const { return id >= 0 && id < kKnownTags ? kFlags[id] : 0; }
  void Push(int id, bool foreign, bool integration);
  void Pop();
  // The entry at index goes too: with 5 entries, PopTo(3) leaves 0, 1 and 2. To keep an entry and
  // close what is inside it, pass its index plus one.
  void PopTo(int index) {
    while (Depth() > index) Pop();
  }
  // An entry is in scope when no boundary lies above it. With p 0, table 1, tbody 2, tr 3 and td
  // 4, the nearest button boundary is 4, so the p at 0 is out of scope inside the cell. Testing
  // index first also keeps back() from being called on an empty stack.
  bool InScope(int index, int Open::*boundary) const {
    return index >= 0 && stack_.back().*boundary <= index;
  }
  bool InTableScope(int id) const {
    const int t = top_[id];
    return t >= 0 && stack_.back().lastTableBoundary <= t;
  }
  // A template opened inside the select brings back the HTML rules, so the select has to be the
  // higher of the two.
  bool InSelect() const { return top_[kSelect] >= 0 && top_[kSelect] > top_[kTemplate]; }

  // Formatting entries before the last marker belong to content around a cell, caption or similar
  // element, and must not be matched or re-opened inside it.
  int SectionStart() const { return markers_.empty() ? 0 : markers_.back() + 1; }
  void PushMarker();
  void ClearToMarker();
  void RemoveFmt(int j);
  int FindFmt(int id) const;
  void Reconstruct();

  // Ends the current run of text, so text after this tag is counted as a new node.
  void Keep(const TagToken&) { text_ = false; }
  // A kept start tag: itself, its attributes, and the parser's walk of the stack.
  bool CountTag(const TagToken& t) {
    // Gumbo compares each attribute with the tag's earlier ones.
    report_.scopeSteps += Depth() + long(t.attributes) * t.attributes / 2;
    // A tag with 4 attributes costs 5 nodes, and at depth 10 it adds 10 + 4 * 4 / 2 = 18 scope
    // steps. A cut falls before the tag, so the tag is left out whole.
    return Count(t.begin, 1 + t.attributes);
  }
  // text_ is left alone: with the tag gone, the text on its two sides joins into one node.
  void DropTag(const TagToken& t) {
    Drop(t.begin, t.end);
    ++report_.droppedTags;
  }
  bool OpenElement(const TagToken& t, int id, bool foreign = false, bool integration = false);
  // Opens an element that the parser adds by itself, such as the tbody around a bare row. It has
  // no bytes in the input, so nothing is written, and its node is weighed against the limit at the
  // next Count.
  void PushVirtual(int id) {
    ++report_.nodes;
    Push(id, false, false);
  }
  void ClosePInButtonScope() {
    const int p = top_[kP];
    if (p >= 0 && InScope(p, &Open::lastButtonBoundary)) PopTo(p);
  }

  void StartTag(TagToken& t);
  void HtmlStart(TagToken& t);
  void SelectStart(TagToken& t);
  void EndTag(TagToken& t);
  void HtmlEnd(TagToken& t);
  bool FormattingEnd(int id);
  bool GenericEnd(int id);
  bool SpecialEnd(int id, int Open::*boundary);

  const char* s_;
  std::size_t n_;
  BoundsReport& report_;
  std::size_t i_ = 0;
  std::size_t end_ = 0;  // where the kept page ends
  std::string out_;
  // Input before this offset has already been copied or dropped. Starting from 0, dropping bytes
  // 10 to 19 copies 0 to 9 into out_ and sets this to 20.
  std::size_t flushed_ = 0;
  std::size_t markOut_ = 0, markFlushed_ = 0;  // the output as the current token began
  bool rewritten_ = false;
  bool text_ = false;  // the last kept token was text, so more text joins it

  std::vector<Open> stack_;
  std::vector<int> top_;  // per name: the topmost open entry, -1 when none
  std::vector<Fmt> fmt_;
  // Two parallel stacks: where each marker sits in fmt_, and the value off_ had outside that
  // marker.
  std::vector<int> markers_, savedOff_;
  // Lets Reconstruct return at once in the usual case where nothing is waiting to be re-opened.
  int off_ = 0;  // formatting entries of the current section that are not open
  // Stays true when another tag closes the form's element, so a later <form> is still ignored. It
  // is cleared by </form>, or when the form is closed at the depth limit.
  bool formSet_ = false;
  int formStack_ = -1;
  // Input ranges of the attributes beyond kMaxAttributes in the tag read last. ReadTag clears it,
  // so a caller must use it before reading another tag.
  std::vector<std::pair<std::size_t, std::size_t>> extraAttributes_;

  // Gives unknown names their ids, so they nest and close by name like known ones. unknownNames_
  // is the way back, indexed by id - kKnownTags.
  std::unordered_map<std::string, int> unknown_;
  std::vector<std::string> unknownNames_;
  std::string key_;
};

// Turns a tag name into an id, lower-casing and hashing in the same loop. Names of up to 16 bytes
// are tried in the known table first; longer ones go straight to the map of unknown names. The
// same name in another case gets the same id.
int Pass::Intern(std::size_t b, std::size_t e) {
  const std::size_t n = e - b;
  char small[16];
  const bool fits = n <= sizeof small;
  key_.clear();
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = Lower(s_[b + i]);
    if (fits)
      small[i] = c;
    else
      key_ += c;
    h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  }
  if (fits) {
    const int id = Known().Find(small, n, h);
    if (id >= 0) return id;
    key_.assign(small, n);
  }
  auto it = unknown_.find(key_);
  if (it != unknown_.end()) return it->second;
  const int id = kKnownTags + static_cast<int>(unknownNames_.size());
  unknown_.emplace(key_, id);
  unknownNames_.push_back(key_);
  // Keeps top_ as long as the range of ids given out; Push and the end tag rules index it without
  // a check.
  top_.push_back(-1);
  return id;
}

// Reads a tag from its name to its '>', as the tokenizer's tag and attribute states do. False
// when the page ends inside the tag (the parser then drops it).
bool Pass::ReadTag(std::size_t j, TagToken& t, bool endTag) {
  const std::size_t nameBegin = j;
  while (j < n_ && !IsSpace(s_[j]) && s_[j] != '/' && s_[j] != '>') ++j;
  if (j >= n_) return false;
  t.id = Intern(nameBegin, j);
  // Attribute names and values matter to the model for these two tags alone, so the strings are
  // not built for others.
  const bool wantsAttributes = !endTag && (t.id == kFont || t.id == kAnnotationXml);
  const bool hashes = !endTag && (FlagsOf(t.id) & kFormatting);
  const std::size_t attributesBegin = j;
  extraAttributes_.clear();
  int count = 0;
  for (;;) {
    while (j < n_ && (IsSpace(s_[j]) || s_[j] == '/')) {
      // The slash counts just when '>' follows at once: <path/> is self-closing, <path / > is not.
      if (s_[j] == '/' && j + 1 < n_ && s_[j + 1] == '>') t.selfClosing = true;
      ++j;
    }
    if (j >= n_) return false;
    if (s_[j] == '>') break;
    t.selfClosing = false;
    // The first byte is taken whatever it is, so a stray '=' starts a name and the loop always
    // moves forward.
    const std::size_t an = j++;
    while (j < n_ && !IsSpace(s_[j]) && s_[j] != '/' && s_[j] != '>' && s_[j] != '=') ++j;
    const std::size_t ae = j;
    while (j < n_ && IsSpace(s_[j])) ++j;
    std::size_t vb = j, ve = j;
    if (j < n_ && s_[j] == '=') {
      ++j;
      while (j < n_ && IsSpace(s_[j])) ++j;
      if (j >= n_) return false;
      if (s_[j] == '"' || s_[j] == '\'') {
        vb = j + 1;
        // A '>' inside quotes does not end the tag. A quote that is not closed runs to the end of
        // the page, and the tag is lost with it.
        ve = SkipTo(vb, s_[j]);
        if (ve >= n_) return false;
        j = ve + 1;
      } else {
        // A slash belongs to an unquoted value, so <a href=/x/> has the value "/x/" and is not
        // self-closing.
        vb = j;
        while (j < n_ && !IsSpace(s_[j]) && s_[j] != '>') ++j;
        ve = j;
      }
    }
    if (++count > kMaxAttributes) {
      // The tag is still read to its end, because its '>' has to be found, but the attribute is
      // only noted for dropping.
      extraAttributes_.emplace_back(an, j);
      continue;
    }
    if (wantsAttributes) {
      std::string name(s_ + an, ae - an), value(s_ + vb, ve - vb);
      for (char& c : name) c = Lower(c);
      for (char& c : value) c = Lower(c);
      if (t.id == kFont && (name == "color" || name == "face" || name == "size"))
        t.fontBreaks = true;
      if (name == "encoding" && (value == "text/html" || value == "application/xhtml+xml"))
        t.htmlAnnotation = true;
    }
  }
  t.end = j + 1;
  t.attributes = std::min(count, kMaxAttributes);
  // Hashes the raw bytes between name and '>'. The same attributes spaced differently count as
  // different, so fewer tags are taken for alike and more stay in the formatting list.
  if (hashes) t.attributeHash = KnownNames::Hash(s_ + attributesBegin, j - attributesBegin);
  return true;
}

// Matches a prefix in any case; `name` must be in lower case. The caller checks what follows,
// where the name has to end.
bool Pass::NameAt(std::size_t at, const char* name) const {
  for (std::size_t k = 0; name[k]; ++k)
    if (at + k >= n_ || Lower(s_[at + k]) != name[k]) return false;
  return true;
}

// The start of the end tag that ends raw text, or the end of the page.
std::size_t Pass::FindEndTag(std::size_t from, const char* name) const {
  const std::size_t len = std::strlen(name);
  for (std::size_t at = SkipTo(from, '<'); at < n_; at = SkipTo(at + 1, '<')) {
    if (at + 1 < n_ && s_[at + 1] == '/' && NameAt(at + 2, name)) {
      const std::size_t d = at + 2 + len;
      // The name must end here, so </titles> does not close a title. The end of the page counts as
      // an end of the name.
      if (d >= n_ || IsSpace(s_[d]) || s_[d] == '/' || s_[d] == '>') return at;
    }
  }
  return n_;
}

// Script text ends at </script, except inside "<!--" where "<script" starts a part in which
// "</script" only returns to the "<!--" part; "-->" leaves both.
std::size_t Pass::ScriptEnd(std::size_t from) const {
  auto delimited = [&](std::size_t d) {
    return d >= n_ || IsSpace(s_[d]) || s_[d] == '/' || s_[d] == '>';
  };
  // In <!--<script></script>--></script> the inner <script moves to kDouble, the first </script
  // returns to kEscaped, "-->" returns to kData, and the last </script ends the text.
  enum { kData, kEscaped, kDouble } state = kData;
  std::size_t j = from;
  while (j < n_) {
    if (state == kData) {
      j = SkipTo(j, '<');
      if (j >= n_) return n_;
      if (j + 1 < n_ && s_[j + 1] == '/' && NameAt(j + 2, "script") && delimited(j + 8)) return j;
      if (j + 3 < n_ && s_[j + 1] == '!' && s_[j + 2] == '-' && s_[j + 3] == '-') {
        state = kEscaped;
        j += 2;  // "<!-->" closes at once: its dashes count towards "-->"
        continue;
      }
      ++j;
      continue;
    }
    const char c = s_[j];
    if (c == '-' && j + 2 < n_ && s_[j + 1] == '-' && s_[j + 2] == '>') {
      state = kData;
      j += 3;
      continue;
    }
    if (c == '<') {
      if (j + 1 < n_ && s_[j + 1] == '/' && NameAt(j + 2, "script") && delimited(j + 8)) {
        if (state == kEscaped) return j;
        state = kEscaped;
        // Steps over the 8 bytes of "</script"; the 7 below are those of "<script".
        j += 8;
        continue;
      }
      if (state == kEscaped && NameAt(j + 1, "script") && delimited(j + 7)) {
        state = kDouble;
        j += 7;
        continue;
      }
    }
    ++j;
  }
  return n_;
}

void Pass::Text(std::size_t b, std::size_t e) {
  if (b >= e) return;
  if (!text_) {
    // On a cut, returns before Reconstruct, so nothing is opened for text that is not kept.
    if (!Count(b)) return;
    text_ = true;
  }
  // Text re-opens formatting elements in HTML content; in a select or directly in SVG or MathML
  // the parser does not do so.
  if (!InSelect() && !(Top() && Top()->childrenForeign)) Reconstruct();
}

void Pass::Run() {
  // Count may lower end_ while the loop runs, and that is what stops it after a cut.
  end_ = n_;
  while (i_ < end_) {
    const std::size_t lt = SkipTo(i_, '<');
    Text(i_, lt);
    if (lt >= end_ || report_.cut) break;
    // Taken after the text before the tag, so an undo in Count reaches back to the start of this
    // token and no further.
    markOut_ = out_.size();
    markFlushed_ = flushed_;
    Markup(lt);
  }
}

// Chooses by the byte after '<': a letter starts a tag, a slash an end tag, '!' and '?' a comment
// or declaration, and anything else leaves the '<' as text. The token is consumed by moving i_
// past it.
void Pass::Markup(std::size_t at) {
  const char c = at + 1 < n_ ? s_[at + 1] : '\0';
  if (IsAlpha(c)) {
    TagToken t;
    t.begin = at;
    if (!ReadTag(at + 1, t, false)) {
      i_ = n_;  // the parser drops a tag the page ends in, and the page with it
      return;
    }
    i_ = t.end;
    StartTag(t);
    return;
  }
  if (c == '/') {
    const char d = at + 2 < n_ ? s_[at + 2] : '\0';
    if (IsAlpha(d)) {
      TagToken t;
      t.begin = at;
      if (!ReadTag(at + 2, t, true)) {
        i_ = n_;
        return;
      }
      i_ = t.end;
      EndTag(t);
      return;
    }
    if (d == '>') {
      // The parser ignores "</>". No node is counted and text_ is kept, so the text around it
      // stays one run.
      i_ = at + 3;
      return;
    }
    if (at + 2 >= n_) {
      Text(at, n_);
      i_ = n_;
      return;
    }
  } else if (c != '!' && c != '?') {
    // Just the '<' is consumed, as in "a < b"; the byte after it is read afresh by Run.
    Text(at, at + 1);
    i_ = at + 1;
    return;
  }
  // Comments, doctypes, CDATA and bogus comments.
  std::size_t e;
  // A doctype makes no counted node; a comment of any form makes one.
  bool node = true;
  if (c == '!' && at + 3 < n_ && s_[at + 2] == '-' && s_[at + 3] == '-') {
    std::size_t j = at + 4;
    // <!--> and <!---> are complete, empty comments, so these are tested before the search for a
    // closing "--".
    if (j < n_ && s_[j] == '>') {
      e = j + 1;
    } else if (j + 1 < n_ && s_[j] == '-' && s_[j + 1] == '>') {
      e = j + 2;
    } else {
      e = n_;
      for (j = SkipTo(j, '-'); j < n_; j = SkipTo(j + 1, '-')) {
        if (j + 1 >= n_ || s_[j + 1] != '-') continue;
        std::size_t k = j + 2;
        while (k < n_ && s_[k] == '-') ++k;
        // The run of dashes has been skipped, so "-->" and "---->" both end here; "--!>" is taken
        // just below.
        if (k < n_ && s_[k] == '>') {
          e = k + 1;
          break;
        }
        if (k + 1 < n_ && s_[k] == '!' && s_[k + 1] == '>') {
          e = k + 2;
          break;
        }
        // Carries on after the run of dashes, so a long row of dashes is read once and not again
        // from each of its dashes.
        j = k - 1;
      }
    }
  } else if (c == '!' && Top() && Top()->foreign && n_ - at >= 9 &&
             std::memcmp(s_ + at + 2, "[CDATA[", 7) == 0) {
    const std::string_view rest(s_ + at + 9, n_ - at - 9);
    const std::size_t k = rest.find("]]>");
    e = k == std::string_view::npos ? n_ : at + 9 + k + 3;
    // Counted even when text comes before it; text_ is then set, so text that follows joins it
    // without another count.
    if (!Count(at)) return;
    text_ = true;
    i_ = e;
    return;
  } else {
    if (c == '!' && NameAt(at + 2, "doctype")) node = false;
    // Anything else, such as <?xml ...> or </3>, ends at the first '>', quotes or not.
    e = SkipTo(at + 2, '>');
    e = e < n_ ? e + 1 : n_;
  }
  if (node && !Count(at)) return;
  text_ = false;
  i_ = e;
}

void Pass::Push(int id, bool foreign, bool integration) {
  const int k = Depth();
  const Open* prev = Top();
  const std::uint32_t f = FlagsOf(id);
  Open e;
  e.id = id;
  e.below = top_[id];
  e.foreign = foreign;
  e.childrenForeign = foreign && !integration;
  e.marker = !foreign && (f & kMarker);
  e.fmt = -1;
  // An HTML name met in SVG or MathML is no boundary by its flags; there the integration points
  // and annotation-xml take that role.
  const bool boundary = foreign ? integration || id == kAnnotationXml : (f & kBoundary) != 0;
  // The field is either this entry's own index or the value from the entry below, so a push costs
  // the same at any depth. In ul 0, li 1, div 2, the div inherits list boundary 0 and the li is in
  // list scope; a ul at 3 sets 3 and hides it.
  auto inherit = [&](int Open::*field, bool here) {
    e.*field = here ? k : (prev ? prev->*field : -1);
  };
  inherit(&Open::lastBoundary, boundary);
  inherit(&Open::lastListBoundary, boundary || (!foreign && (id == kOl || id == kUl)));
  inherit(&Open::lastButtonBoundary, boundary || (!foreign && id == kButton));
  inherit(&Open::lastTableBoundary, !foreign && (id == kTable || id == kTemplate));
  inherit(&Open::lastSpecial, foreign ? boundary : (f & kSpecial) != 0);
  inherit(&Open::lastHtml, !foreign);
  stack_.push_back(e);
  top_[id] = k;
}

// Undoes Push. An element popped this way stays in the formatting list as not open, so later
// content re-opens it; a caller that wants it gone must also call RemoveFmt.
void Pass::Pop() {
  const Open e = stack_.back();
  stack_.pop_back();
  top_[e.id] = e.below;
  if (e.fmt >= 0) {
    fmt_[e.fmt].stack = -1;
    ++off_;
  }
  if (e.marker) ClearToMarker();
  // After pop_back, Depth() is the index of the entry just removed. formSet_ is left as it is.
  if (formStack_ == Depth()) formStack_ = -1;
}

void Pass::PushMarker() {
  markers_.push_back(static_cast<int>(fmt_.size()));
  fmt_.push_back({-1, 0, -1});
  // The outer count is set aside because Reconstruct works on the current section alone.
  savedOff_.push_back(off_);
  off_ = 0;
}

void Pass::ClearToMarker() {
  if (markers_.empty()) return;
  const int m = markers_.back();
  // Elements still open lose their link, or a later Pop would write to an entry that no longer
  // exists.
  for (std::size_t j = m + 1; j < fmt_.size(); ++j)
    if (fmt_[j].stack >= 0) stack_[fmt_[j].stack].fmt = -1;
  // Removes the marker itself along with what follows it.
  fmt_.resize(m);
  markers_.pop_back();
  off_ = savedOff_.back();
  savedOff_.pop_back();
}

// j must lie in the current section, since off_ counts that section alone. Erasing shifts the
// later entries down by one, so the links from their open elements are rewritten.
void Pass::RemoveFmt(int j) {
  if (fmt_[j].stack >= 0)
    stack_[fmt_[j].stack].fmt = -1;
  else
    --off_;
  fmt_.erase(fmt_.begin() + j);
  for (std::size_t k = j; k < fmt_.size(); ++k)
    if (fmt_[k].stack >= 0) stack_[fmt_[k].stack].fmt = static_cast<int>(k);
}

// Searches from the newest entry and stops at the marker, so an <a> opened outside a cell is not
// found inside it.
int Pass::FindFmt(int id) const {
  for (int j = static_cast<int>(fmt_.size()) - 1; j >= SectionStart(); --j)
    if (fmt_[j].id == id) return j;
  return -1;
}

// The parser re-opens formatting elements that were closed around them before new content.
void Pass::Reconstruct() {
  // In <p><b>one<p>two, the second p closes the first and pops the b, so off_ is 1. The text "two"
  // then pushes b inside the new p, giving depth 2 and off_ 0.
  if (off_ == 0) return;
  for (std::size_t j = SectionStart(); j < fmt_.size(); ++j) {
    if (fmt_[j].stack >= 0) continue;
    Push(fmt_[j].id, false, false);
    ++report_.nodes;
    stack_.back().fmt = static_cast<int>(j);
    fmt_[j].stack = Depth() - 1;
    --off_;
  }
}

// Counts the tag, makes room at the depth limit and pushes. False means the page was cut and
// nothing was pushed, so callers must not go on to link a formatting entry, set the form or add a
// marker.
bool Pass::OpenElement(const TagToken& t, int id, bool foreign, bool integration) {
  if (!CountTag(t)) return false;
  if (Depth() >= kMaxDepth) {
    // Close the element at the limit so this one becomes its sibling.
    const int top = TopId();
    std::string close = "</";
    close += top < kKnownTags ? kNames[top] : unknownNames_[top - kKnownTags];
    close += '>';
    Insert(t.begin, close);
    // Done before Pop, which would otherwise list the element as waiting, and it would be
    // re-opened. The inserted end tag takes it off the parser's list too.
    if (stack_.back().fmt >= 0) RemoveFmt(stack_.back().fmt);
    // The inserted tag is then </form>, after which the parser accepts a new form.
    if (formStack_ == Depth() - 1) formSet_ = false;
    Pop();
    ++report_.siblingsAtLimit;
  }
  Keep(t);
  Push(id, foreign, integration);
  return true;
}

void Pass::RawText(const TagToken& t) {
  std::size_t e;
  if (t.id == kPlaintext)
    e = n_;
  else if (t.id == kScript)
    e = ScriptEnd(t.end);
  else
    e = FindEndTag(t.end, kNames[t.id]);
  // The content is one text node, and none when it is empty. The element itself is not pushed, as
  // it can hold no other elements.
  if (e > t.end && !Count(t.end)) return;
  i_ = e;
  text_ = false;
  if (e >= n_) return;
  TagToken end;
  end.begin = e;
  if (!ReadTag(e + 2, end, true)) {
    i_ = n_;
    return;
  }
  i_ = end.end;
  // This end tag does not pass through EndTag, so its surplus attributes are dropped here.
  for (auto [b, x] : extraAttributes_) Drop(b, x), ++report_.droppedAttributes;
}

void Pass::StartTag(TagToken& t) {
  for (auto [b, e] : extraAttributes_) Drop(b, e), ++report_.droppedAttributes;
  const Open* top = Top();
  if (top && top->childrenForeign && !InSelect()) {
    const bool breaks = (FlagsOf(t.id) & kBreakout) || (t.id == kFont && t.fontBreaks);
    if (!breaks) {
      const bool integration =
          (FlagsOf(t.id) & kIntegration) || (t.id == kAnnotationXml && t.htmlAnnotation);
      // In SVG and MathML a self-closing tag opens nothing. The HTML rules ignore the slash, so
      // <div/> does open a div.
      if (t.selfClosing) {
        if (CountTag(t)) Keep(t);
        return;
      }
      OpenElement(t, t.id, true, integration);
      return;
    }
    while (!stack_.empty() && stack_.back().childrenForeign) Pop();
  }
  if (InSelect())
    SelectStart(t);
  else
    HtmlStart(t);
}

void Pass::SelectStart(TagToken& t) {
  const int s = top_[kSelect];
  const int below = stack_[s].lastTableBoundary;
  // The nearest boundary below the select may be a template rather than a table; table tags then
  // do not close the select.
  const bool inTable = below >= 0 && stack_[below].id == kTable;
  switch (t.id) {
    case kOption:
      if (TopId() == kOption) Pop();
      OpenElement(t, t.id);
      return;
    case kOptgroup:
      if (TopId() == kOption) Pop();
      if (TopId() == kOptgroup) Pop();
      OpenElement(t, t.id);
      return;
    case kSelect:
      // A <select> inside a select acts as its end tag: the open one is closed and no new one is
      // opened.
      PopTo(s);
      Keep(t);
      return;
    case kInput:
    case kKeygen:
    case kTextarea:
      PopTo(s);
      HtmlStart(t);
      return;
    case kScript:
    case kTemplate:
      HtmlStart(t);
      return;
    case kCaption:
    case kTable:
    case kTbody:
    case kTfoot:
    case kThead:
    case kTr:
    case kTd:
    case kTh:
      if (inTable) {
        // The select is closed first, then the tag is handled as table structure by the usual
        // rules.
        PopTo(s);
        HtmlStart(t);
        return;
      }
      break;
    default:
      break;
  }
  DropTag(t);  // ignored in a select
}

void Pass::HtmlStart(TagToken& t) {
  const int id = t.id;
  const std::uint32_t f = FlagsOf(id);
  switch (id) {
    case kHtml:
    case kHead:
    case kBody:
    case kFrameset:
      // Kept without a count or a push, so in ordinary content depth is measured from inside the
      // body.
      Keep(t);
      return;
    default:
      break;
  }
  if (f & kRawText) {
    if (f & kClosesP) ClosePInButtonScope();
    if (id == kXmp) Reconstruct();
    if (!CountTag(t)) return;
    Keep(t);
    RawText(t);
    return;
  }
  if (f & kVoid) {
    if (f & kClosesP) ClosePInButtonScope();
    // A col outside a table is ignored by the parser, so it is dropped rather than counted.
    if ((f & kTableBit) && !InTableScope(kTable)) {
      DropTag(t);
      return;
    }
    if (!(f & kTableBit) && id != kHr) Reconstruct();
    if (CountTag(t)) Keep(t);
    return;
  }
  if (f & kClosesP) {
    if (id == kForm && formSet_) {
      DropTag(t);
      return;
    }
    ClosePInButtonScope();
    // Looks at the current element alone, after an open p has been closed.
    if ((f & kHeading) && (FlagsOf(TopId()) & kHeading)) Pop();
    if (id == kPre || id == kListing) {
      // A newline right after the tag is dropped by the parser; nothing to do for depth.
    }
    if (!OpenElement(t, id)) return;
    if (id == kForm) {
      formSet_ = true;
      formStack_ = Depth() - 1;
    }
    return;
  }
  switch (id) {
    case kLi:
    case kDd:
    case kDt: {
      // Looks down the stack for an item to close. Special elements other than address, div and p
      // stop the search: in <li><div><li> the first li is closed, while in <li><ul><li> the ul
      // stops it and the items nest.
      for (int k = Depth() - 1; k >= 0; --k) {
        const int other = stack_[k].id;
        if (other == id || (id != kLi && (other == kDd || other == kDt))) {
          PopTo(k);
          break;
        }
        const bool special = stack_[k].foreign
                                 ? (FlagsOf(other) & kIntegration) || other == kAnnotationXml
                                 : (FlagsOf(other) & kSpecial) != 0;
        if (special && other != kAddress && other != kDiv && other != kP) break;
      }
      ClosePInButtonScope();
      OpenElement(t, id);
      return;
    }
    case kButton:
      // A button cannot hold another, so one that is open in scope is closed with all that is
      // inside it.
      if (InScope(top_[kButton], &Open::lastBoundary)) PopTo(top_[kButton]);
      Reconstruct();
      OpenElement(t, id);
      return;
    case kTable: {
      const int table = top_[kTable];
      if (InTableScope(kTable)) {
        int k = Depth() - 1;
        while (k > table && !(FlagsOf(stack_[k].id) & kTableBit)) --k;
        const int inner = stack_[k].id;
        // In table 0, tbody 1, tr 2 a new table closes the old one and takes index 0. With a td at
        // 3 the search stops at the cell, and the new table nests at 4.
        if (k == table || inner == kTbody || inner == kThead || inner == kTfoot || inner == kTr)
          PopTo(table);  // a table directly in a table closes it
      }
      OpenElement(t, id);
      return;
    }
    case kCaption:
    case kColgroup:
    case kTbody:
    case kThead:
    case kTfoot:
    case kTr:
    case kTd:
    case kTh: {
      if (!InTableScope(kTable)) {
        DropTag(t);  // ignored outside a table
        return;
      }
      const int table = top_[kTable];
      if (id == kCaption || id == kColgroup || id == kTbody || id == kThead || id == kTfoot) {
        PopTo(table + 1);
        if (id == kColgroup) {
          // Not pushed, as its col children are void and handled on their own.
          if (CountTag(t)) Keep(t);
          return;
        }
        if (OpenElement(t, id) && id == kCaption) PushMarker();
        return;
      }
      int row = top_[kTr];
      // An index at or below the table's means that the open row belongs to an outer table, or
      // that there is none.
      if (id == kTr || row <= table) {
        const int section = std::max({top_[kTbody], top_[kThead], top_[kTfoot]});
        if (section > table) {
          PopTo(section + 1);
        } else {
          PopTo(table + 1);
          PushVirtual(kTbody);
        }
        if (id == kTr) {
          OpenElement(t, id);
          return;
        }
        // In <table><td> this gives table 0, tbody 1, tr 2 and td 3, which are the elements the
        // parser adds.
        PushVirtual(kTr);
        row = Depth() - 1;
      }
      // Closes a cell still open in the row, and with it that cell's formatting section.
      PopTo(row + 1);
      if (OpenElement(t, id)) PushMarker();
      return;
    }
    case kA:
    case kNobr: {
      if (id == kNobr) Reconstruct();
      if (id == kA ? FindFmt(kA) >= 0 : InScope(top_[kNobr], &Open::lastBoundary)) {
        FormattingEnd(id);
        // FormattingEnd can leave the entry in the list, when a block is open inside the element
        // or it is out of scope. It is removed here so that the old link is not re-opened inside
        // the new one.
        const int j = FindFmt(id);
        if (j >= 0) RemoveFmt(j);
      }
      break;
    }
    case kOption:
    case kOptgroup:
      if (TopId() == kOption) Pop();
      break;
    case kRb:
    case kRtc:
    case kRp:
    case kRt:
      if (TopId() == kRb || TopId() == kRp || TopId() == kRt || TopId() == kRtc) Pop();
      break;
    default:
      break;
  }
  Reconstruct();
  if (id == kSvg || id == kMath) {
    if (t.selfClosing) {
      if (CountTag(t)) Keep(t);
      return;
    }
    OpenElement(t, id, true, false);
    return;
  }
  if (f & kFormatting) {
    const int section = SectionStart();
    int open = 0, same = 0, first = -1;
    for (int j = section; j < static_cast<int>(fmt_.size()); ++j) {
      // Entries for a are left out of the count, as a new <a> has just removed the earlier one of
      // its section.
      if (fmt_[j].id != kA) ++open;
      if (fmt_[j].id == id && fmt_[j].attributes == t.attributeHash && same++ == 0) first = j;
    }
    if (id != kA && open >= kMaxFormatting) {
      DropTag(t);
      return;
    }
    // With three alike in the list, a fourth <b> removes the oldest entry, so at most three are
    // re-opened later. The element itself stays open on the stack.
    if (same >= 3) RemoveFmt(first);  // the parser keeps three alike
    if (!OpenElement(t, id)) return;
    // Built after OpenElement, which may have removed an entry and popped an element at the depth
    // limit; both indexes must be the final ones.
    fmt_.push_back({id, t.attributeHash, Depth() - 1});
    stack_.back().fmt = static_cast<int>(fmt_.size()) - 1;
    return;
  }
  if (!OpenElement(t, id)) return;
  if (f & kMarker) PushMarker();
}

void Pass::EndTag(TagToken& t) {
  for (auto [b, e] : extraAttributes_) Drop(b, e), ++report_.droppedAttributes;
  const Open* top = Top();
  if (top && top->childrenForeign) {
    const int e = top_[t.id];
    // The match must lie above the nearest HTML element, that is within the current run of SVG or
    // MathML. Otherwise the HTML rules decide.
    if (e >= 0 && e > top->lastHtml) {
      PopTo(e);
      Keep(t);
      return;
    }
  }
  HtmlEnd(t);
}

bool Pass::GenericEnd(int id) {
  const int t = top_[id];
  // A special element above the match blocks the end tag: in <span><div></span> the div at 1 is
  // above the span at 0, so the tag is ignored.
  if (t < 0 || stack_.back().lastSpecial > t) return false;
  PopTo(t);
  return true;
}

bool Pass::SpecialEnd(int id, int Open::*boundary) {
  const int t = top_[id];
  if (t < 0 || !InScope(t, boundary)) return false;
  PopTo(t);
  return true;
}

// An end tag of a formatting element, or the close that a new <a> or <nobr> implies.
bool Pass::FormattingEnd(int id) {
  const int j = FindFmt(id);
  if (j < 0) return GenericEnd(id);
  const int s = fmt_[j].stack;
  if (s < 0) {
    // Already closed but still listed. True keeps the tag in the output, since the parser needs it
    // to take the element off its own list.
    RemoveFmt(j);
    return true;
  }
  if (!InScope(s, &Open::lastBoundary)) return false;
  // With a block inside, the parser moves the block out and re-opens the element inside it:
  // the depth stays as it is.
  if (stack_.back().lastSpecial > s) return true;
  // The order matters: Pop adds the entry to off_ and RemoveFmt takes it off again. In
  // <b><i></b>x, off_ goes to 2 and back to 1, and the text re-opens the i alone. No marker can
  // lie above s, since the scope test passed, so j stays valid.
  PopTo(s);
  RemoveFmt(j);
  return true;
}

void Pass::HtmlEnd(TagToken& t) {
  const int id = t.id;
  const std::uint32_t f = FlagsOf(id);
  // Whether the parser would act on the tag. Unused end tags are dropped from the output.
  bool used = true;
  if (InSelect()) {
    const int s = top_[kSelect];
    const int below = stack_[s].lastTableBoundary;
    const bool inTable = below >= 0 && stack_[below].id == kTable;
    switch (id) {
      case kOption:
        used = TopId() == kOption;
        if (used) Pop();
        break;
      case kOptgroup:
        // An option left open directly in the optgroup is closed along with it.
        if (TopId() == kOption && Depth() >= 2 && stack_[Depth() - 2].id == kOptgroup) Pop();
        used = TopId() == kOptgroup;
        if (used) Pop();
        break;
      case kSelect:
        PopTo(s);
        break;
      case kTemplate:
        used = SpecialEnd(id, &Open::lastTableBoundary);
        break;
      case kCaption:
      case kTable:
      case kTbody:
      case kTfoot:
      case kThead:
      case kTr:
      case kTd:
      case kTh:
        used = inTable && InTableScope(id);
        if (used) {
          PopTo(s);
          // With the select closed, the tag is handled again by the table rules below.
          HtmlEnd(t);
          return;
        }
        break;
      default:
        used = false;
    }
  } else {
    switch (id) {
      case kHtml:
      case kBody:
      case kHead:
        break;
      case kBr:
        // The parser turns </br> into a br element, so it costs a node.
        used = Count(t.begin);
        if (!used) return;
        break;
      case kP:
        // With no p in scope, </p> creates an empty one, which costs a node but no depth.
        if (!SpecialEnd(kP, &Open::lastButtonBoundary) && !Count(t.begin)) return;
        break;
      case kLi:
        used = SpecialEnd(kLi, &Open::lastListBoundary);
        break;
      case kH1:
      case kH2:
      case kH3:
      case kH4:
      case kH5:
      case kH6: {
        // An end tag of any level closes the topmost heading in scope, so </h2> closes an open h1.
        const int h = std::max({top_[kH1], top_[kH2], top_[kH3], top_[kH4], top_[kH5], top_[kH6]});
        used = InScope(h, &Open::lastBoundary);
        if (used) PopTo(h);
        break;
      }
      case kForm:
        used = formSet_;
        formSet_ = false;
        // The form is popped just when it is the current element. Otherwise it stays in the model
        // until something below it closes.
        if (formStack_ >= 0 && formStack_ == Depth() - 1) Pop();
        formStack_ = -1;
        break;
      case kTemplate:
        used = top_[kTemplate] >= 0;
        if (used) PopTo(top_[kTemplate]);
        break;
      case kTable:
      case kTbody:
      case kThead:
      case kTfoot:
      case kTr:
      case kTd:
      case kTh:
      case kCaption:
        used = InTableScope(id);
        if (used) PopTo(top_[id]);
        break;
      default:
        if (f & kFormatting)
          used = FormattingEnd(id);
        else if (f & kSpecial)
          used = SpecialEnd(id, &Open::lastBoundary);
        else
          used = GenericEnd(id);
    }
  }
  if (!used) {
    DropTag(t);  // the parser would ignore it
    return;
  }
  report_.scopeSteps += Depth();
  // Adds no node and just tests the budgets, now including the steps charged above.
  if (Count(t.begin, 0)) Keep(t);
}

}  // namespace

QByteArray BoundMarkup(const QByteArray& utf8, BoundsReport* report) {
  BoundsReport local;
  BoundsReport& r = report ? *report : local;
  // Clears what the caller's report held before, so its figures cover this call alone.
  r = BoundsReport{};
  Pass pass(utf8.constData(), static_cast<std::size_t>(utf8.size()), r);
  pass.Run();
  // With no edits the input itself is returned, which QByteArray shares rather than copies.
  if (!pass.Rewritten()) return utf8;
  const std::string out = pass.Take();
  return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

}  // namespace browser
