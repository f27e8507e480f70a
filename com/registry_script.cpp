/*
 * Parses registry script text into a tree of RegScriptKey objects. The Lexer cuts the text into
 * tokens, and the Parser consumes them by recursive descent: Run takes the root keys, Body the
 * entries between braces, and Value what follows an equals sign. Placeholders are replaced token
 * by token after lexing, so inserted text can hold quotes or braces without changing the
 * structure. The first error stops the parse and its message is returned to the caller.
 */
#include "com/registry_script.h"

#include <cwctype>

namespace vesmira {

namespace {

class Lexer {
 public:
  explicit Lexer(const std::wstring& t) : t_(t) {}

  // Next token: a quoted text (quotes removed, '' as '), a brace, '=', or a bare word.
  bool Next(std::wstring& tok, bool& quoted) {
    SkipSpace();
    quoted = false;
    tok.clear();
    if (pos_ >= t_.size()) return false;
    wchar_t c = t_[pos_];
    if (c == L'{' || c == L'}' || c == L'=') {
      // A brace that starts a GUID-like name ({7DD9...}) is part of a word.
      if (c == L'{' && IsGuidStart()) return Word(tok);
      tok.assign(1, c);
      ++pos_;
      return true;
    }
    if (c == L'\'') {
      quoted = true;
      ++pos_;
      while (pos_ < t_.size()) {
        if (t_[pos_] == L'\'') {
          // A doubled quote stands for one quote and does not end the text: 'it''s' yields it's.
          if (pos_ + 1 < t_.size() && t_[pos_ + 1] == L'\'') {
            tok.push_back(L'\'');
            pos_ += 2;
            continue;
          }
          ++pos_;
          return true;
        }
        tok.push_back(t_[pos_++]);
      }
      // Next returns false at the end of the input as well, so this flag is what tells the two
      // cases apart.
      bad_ = true;  // unterminated text
      return false;
    }
    return Word(tok);
  }

  // Reads a token and moves back, so the caller must call Next to consume it.
  bool Peek(std::wstring& tok, bool& quoted) {
    size_t save = pos_;
    bool ok = Next(tok, quoted);
    pos_ = save;
    return ok;
  }

  bool Bad() const { return bad_; }

 private:
  void SkipSpace() {
    while (pos_ < t_.size() && std::iswspace(t_[pos_])) ++pos_;
  }
  bool IsGuidStart() const {
    // '{' followed by a hexadecimal digit and, before any whitespace, a closing '}'.
    if (pos_ + 1 >= t_.size() || !std::iswxdigit(t_[pos_ + 1])) return false;
    // {7DD9-01} passes. A block such as {Key = fails at the space, although a block written
    // tightly as {abc} would pass too.
    for (size_t i = pos_ + 1; i < t_.size(); ++i) {
      if (t_[i] == L'}') return true;
      if (std::iswspace(t_[i]) || t_[i] == L'{' || t_[i] == L'=') return false;
    }
    return false;
  }
  bool Word(std::wstring& tok) {
    // A braced name runs through its closing brace, which is kept as part of the token.
    if (t_[pos_] == L'{') {
      while (pos_ < t_.size() && t_[pos_] != L'}') tok.push_back(t_[pos_++]);
      if (pos_ < t_.size()) tok.push_back(t_[pos_++]);
      return true;
    }
    while (pos_ < t_.size() && !std::iswspace(t_[pos_]) && t_[pos_] != L'{' && t_[pos_] != L'}' &&
           t_[pos_] != L'=' && t_[pos_] != L'\'')
      tok.push_back(t_[pos_++]);
    return !tok.empty();
  }

  // Held by reference, so the text must outlive the lexer.
  const std::wstring& t_;
  size_t pos_ = 0;
  bool bad_ = false;
};

bool EqualsNoCase(const std::wstring& a, const wchar_t* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return i == a.size() && b[i] == 0;
}

class Parser {
 public:
  Parser(const std::wstring& text, const std::map<std::wstring, std::wstring>& repl) : lex_(text), repl_(repl) {}

  bool Run(RegScript& out, std::wstring& error) {
    std::wstring tok;
    bool quoted;
    while (lex_.Next(tok, quoted)) {
      // Root names must be bare words; a quoted one is refused.
      if (quoted || tok == L"{" || tok == L"}" || tok == L"=") return Fail(error, L"root key expected");
      RegScriptKey root;
      root.name = tok;
      if (!lex_.Next(tok, quoted) || tok != L"{") return Fail(error, L"'{' expected after root key");
      if (!Body(root, error)) return false;
      out.roots.push_back(std::move(root));
    }
    // The loop also ends on an unterminated quote, which must not pass for a normal end.
    if (lex_.Bad()) return Fail(error, L"unterminated text");
    return true;
  }

 private:
  bool Fail(std::wstring& error, const wchar_t* why) {
    // An earlier message is kept, as it lies closest to the cause.
    if (error.empty()) error = why;
    return false;
  }

  // Parses a value after '=': s 'text' or d 'number'.
  bool Value(RegScriptValue& v, std::wstring& error) {
    std::wstring type, text;
    bool quoted;
    if (!lex_.Next(type, quoted) || quoted) return Fail(error, L"value type expected");
    if (!lex_.Next(text, quoted) || !quoted) return Fail(error, L"quoted value expected");
    text = ApplyReplacements(text, repl_);
    if (EqualsNoCase(type, L"s")) {
      v.type = RegScriptValue::kString;
      v.text = text;
      return true;
    }
    if (EqualsNoCase(type, L"d")) {
      v.type = RegScriptValue::kDword;
      uint64_t n = 0;
      if (text.empty()) return Fail(error, L"empty number");
      // The length test leaves a lone 0x as decimal, where the x is then refused as a bad digit.
      bool hex = text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X');
      for (size_t i = hex ? 2 : 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        unsigned d;
        if (c >= L'0' && c <= L'9')
          d = c - L'0';
        else if (hex && c >= L'a' && c <= L'f')
          d = c - L'a' + 10;
        else if (hex && c >= L'A' && c <= L'F')
          d = c - L'A' + 10;
        else
          return Fail(error, L"bad number");
        // For 0x1F, n goes from 0 to 1 and then to 1 * 16 + 15 = 31.
        n = n * (hex ? 16 : 10) + d;
        // Checked after every digit, so n stays below 2^36 and cannot overflow its 64 bits.
        if (n > 0xFFFFFFFFull) return Fail(error, L"number too large");
      }
      v.dword = static_cast<uint32_t>(n);
      return true;
    }
    return Fail(error, L"unknown value type");
  }

  // Parses the entries of a key up to its closing brace.
  bool Body(RegScriptKey& key, std::wstring& error) {
    // Body calls itself for each nested block, so the limit bounds the stack. The root's own block
    // counts as level 1.
    if (++depth_ > 64) return Fail(error, L"nesting too deep");
    std::wstring tok;
    bool quoted;
    while (lex_.Next(tok, quoted)) {
      if (!quoted && tok == L"}") {
        --depth_;
        return true;
      }
      if (!quoted && (tok == L"{" || tok == L"=")) return Fail(error, L"key name expected");
      // Keywords are recognised only unquoted and in any case; a quoted 'val' is an ordinary key
      // name.
      if (!quoted && EqualsNoCase(tok, L"val")) {
        RegScriptValue v;
        if (!lex_.Next(tok, quoted) || (!quoted && (tok == L"{" || tok == L"}" || tok == L"=")))
          return Fail(error, L"value name expected");
        v.name = ApplyReplacements(tok, repl_);
        if (!lex_.Next(tok, quoted) || quoted || tok != L"=") return Fail(error, L"'=' expected");
        if (!Value(v, error)) return false;
        key.values.push_back(std::move(v));
        continue;
      }
      RegScriptKey sub;
      if (!quoted && EqualsNoCase(tok, L"NoRemove")) {
        sub.mode = RegScriptKey::kNoRemove;
      } else if (!quoted && EqualsNoCase(tok, L"ForceRemove")) {
        sub.mode = RegScriptKey::kForceRemove;
      } else if (!quoted && EqualsNoCase(tok, L"Delete")) {
        sub.mode = RegScriptKey::kDelete;
      }
      // The token after a modifier is taken as the name, even if it spells a keyword itself.
      if (sub.mode != RegScriptKey::kNormal) {
        if (!lex_.Next(tok, quoted) || (!quoted && (tok == L"{" || tok == L"}" || tok == L"=")))
          return Fail(error, L"key name expected");
      }
      sub.name = ApplyReplacements(tok, repl_);
      // Tested after replacement, since a placeholder can expand to nothing. An empty name would
      // make the registry calls act on the parent key.
      if (sub.name.empty()) return Fail(error, L"empty key name");
      std::wstring peek;
      bool pq;
      // Both the default value and the block are optional, but the value must come first. Peeking
      // leaves any other token for the next round of the loop.
      if (lex_.Peek(peek, pq) && !pq && peek == L"=") {
        lex_.Next(peek, pq);
        sub.hasDefault = true;
        if (!Value(sub.defaultValue, error)) return false;
      }
      if (lex_.Peek(peek, pq) && !pq && peek == L"{") {
        lex_.Next(peek, pq);
        if (!Body(sub, error)) return false;
      }
      key.subkeys.push_back(std::move(sub));
    }
    // Only a closing brace ends a key properly, so running out of tokens is an error here.
    return Fail(error, lex_.Bad() ? L"unterminated text" : L"'}' expected");
  }

  Lexer lex_;
  const std::map<std::wstring, std::wstring>& repl_;
  int depth_ = 0;
};

}  // namespace

// Replaces each %NAME% found in the map, matching case exactly. Inserted text is not scanned
// again, so a replacement cannot trigger another one.
std::wstring ApplyReplacements(const std::wstring& text, const std::map<std::wstring, std::wstring>& replacements) {
  std::wstring out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != L'%') {
      out.push_back(text[i++]);
      continue;
    }
    size_t end = text.find(L'%', i + 1);
    // A percent sign without a partner is kept, along with the rest of the text.
    if (end == std::wstring::npos) {
      out.append(text, i, std::wstring::npos);
      break;
    }
    if (end == i + 1) {  // %%
      out.push_back(L'%');
      i = end + 1;
      continue;
    }
    std::wstring name = text.substr(i + 1, end - i - 1);
    auto it = replacements.find(name);
    if (it == replacements.end()) {
      // The closing sign may open the next placeholder. With NAME mapped to v, "%X%NAME%" first
      // yields "%X", then the scan resumes at the second % and the result is "%Xv".
      out.append(text, i, end - i);  // keep "%NAME" and look at the closing % again
      i = end;
      continue;
    }
    out += it->second;
    i = end + 1;
  }
  return out;
}

// Earlier contents of out and error are dropped. After a failure out can still hold the roots
// completed before the error, so the result must be checked before it is used.
bool ParseRegistryScript(const std::wstring& text, const std::map<std::wstring, std::wstring>& replacements,
                         RegScript& out, std::wstring& error) {
  out.roots.clear();
  error.clear();
  Parser p(text, replacements);
  return p.Run(out, error);
}

}  // namespace vesmira
