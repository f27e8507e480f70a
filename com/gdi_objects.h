// GDI handles with owners: a font in place of the class library's CFont, and a scoped selection.
#pragma once
#include <windows.h>

namespace vesmira {

class CGdiFont {
 public:
  CGdiFont() = default;
  ~CGdiFont() { DeleteObject(); }
  CGdiFont(const CGdiFont&) = delete;
  CGdiFont& operator=(const CGdiFont&) = delete;

  // A font of the given character height (negative cell height), weight, charset and face;
  // every other value 0. An earlier font is deleted first.
  bool CreateFont(int height, int weight, BYTE charset, const wchar_t* face) {
    DeleteObject();
    font_ = ::CreateFontW(height, 0, 0, 0, weight, 0, 0, 0, charset, 0, 0, 0, 0, face);
    return font_ != nullptr;
  }
  void DeleteObject() {
    if (font_) ::DeleteObject(font_);
    font_ = nullptr;
  }
  HFONT Handle() const { return font_; }

 private:
  HFONT font_ = nullptr;
};

// Selects an object into a DC for the scope and selects the old one back.
class CSelectGdi {
 public:
  CSelectGdi(HDC dc, HGDIOBJ obj) : dc_(dc), old_(obj ? ::SelectObject(dc, obj) : nullptr) {}
  ~CSelectGdi() {
    if (old_) ::SelectObject(dc_, old_);
  }
  CSelectGdi(const CSelectGdi&) = delete;
  CSelectGdi& operator=(const CSelectGdi&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

}  // namespace vesmira
