// The embedded type library against the interface's published index: LIBID and version, the
// dual interface's 100 functions (dispid, name, kind, parameter types and flags, vtable
// order), the event dispinterface and the coclass.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/qor_ctrl_path.h"

namespace {

// These four identify the library, the dual interface, the event dispinterface and the coclass, in
// that order. The tests look type infos up by the last three, so a changed GUID there shows up as
// a failed lookup rather than a mismatch.
const GUID kLibId = {0x8E41D7B2, 0x3A95, 0x4F60, {0xB1, 0xC8, 0x72, 0xD4, 0xE9, 0xA0, 0x5F, 0x13}};
const IID kIid = {0x2B9F6C15, 0xD840, 0x47A3, {0x9E, 0x21, 0x5C, 0x08, 0xB3, 0xF7, 0xA6, 0xD4}};
const IID kDiid = {0xA47D0E93, 0x61C2, 0x4B58, {0x8F, 0x3D, 0xE0, 0x2B, 0x95, 0xC1, 0x64, 0xA7}};
const CLSID kClsid = {0x5C2E9A41, 0x7B03, 0x4D8F, {0xA6, 0xE2, 0x19, 0xF0, 0xC4, 0xB7, 0xD3, 0x58}};

// One expected function. The row's position matters as much as its contents:
// DualInterfaceMatchesTheIndex compares row i with function i and derives the vtable offset from
// i, so rows can't be regrouped or sorted by name.
struct MethodRow {
  DISPID dispid;
  const wchar_t* name;
  // Chooses INVOKE_PROPERTYGET over INVOKE_FUNC as the expected kind; SelectChannel and SplitMode
  // are the two rows that set it.
  bool propertyGet;
  // Parsed by ParseParams. A parameter without brackets expects no flags at all, which differs
  // from one marked [in].
  const char* params;  // "TYPE name [in]" or "TYPE name [out, retval]", comma separated
};

// The interface's index, in vtable order.
const MethodRow kMethods[] = {
    {1, L"ConnectToDvr", false, "BSTR szAddr, LONG nPort, LONG nProtocol, BSTR szPwd"},
    {2, L"DisconnectToDvr", false, ""},
    {3, L"SetLiveChannel", false, "LONG mask"},
    {4, L"Set_Owner", false, "LONG owner"},
    {5, L"LivePause", false, "LONG pause"},
    {6, L"SetSelectChannel", false, "INT nCh, INT nSplit"},
    {8, L"SetPauseRender", false, "LONG nPause"},
    {9, L"SetBandwidthSaving", false, "LONG nFlag"},
    {10, L"SetOperationMode", false, "INT nMode, LONG mask"},
    {11, L"GetRecordDate", false, "LONG stCur"},
    {12, L"GetRecordTime", false, "LONG t, INT nDls, LONG pData"},
    {13, L"SetNetworkPlayback", false, "LONG param1, LONG param2"},
    {14, L"SetNetworkPlaybackTime", false, "LONG time"},
    {15, L"SelectChannel", true, "LONG* pVal [out, retval]"},
    {16, L"Paint", false, ""},
    {17, L"Move", false, ""},
    {18, L"CtrlSize", false, "LONG xpos, LONG ypos"},
    {19, L"Capture", false, "BSTR filename"},
    {20, L"CameraPanTilt", false, "INT cmd"},
    {21, L"LiveAvibackup", false, "LONG mask, LONG begin, BSTR path, LONG start"},
    {22, L"NetworkPbAvibackup", false, "LONG mask, LONG start_time, LONG end_time, BSTR path, INT dls_type, LONG dls, LONG start"},
    {23, L"SetAlarm", false, "LONG status"},
    {24, L"SetVolume", false, "LONG vol"},
    {25, L"GetVolume", false, "LONG vol"},
    {26, L"SetDlsInfo", false, "LONG zone, LONG startday, LONG endday, LONG starthour, LONG endhour"},
    {27, L"SetAutoReconnect", false, "LONG onoff"},
    {28, L"SetAvibackupSize", false, "LONG size"},
    {29, L"SetAudioUpload", false, "LONG up"},
    {30, L"SetLiveCallbackFunc", false, "LONG func"},
    {31, L"SetLiveCallback", false, "LONG hwnd, LONG msg"},
    {32, L"InitDecoder", false, "INT max_ch, INT codec"},
    {33, L"TestMethod", false, "BSTR strTestParam [in], LONG lTestParam [in], LONG* lReturn [out, retval]"},
    {34, L"RealMethod", false, "BSTR strTestParam [in], LONG lTestParam [in], LONG* lReturn [out, retval]"},
    {35, L"GetLiveStream", false, "BYTE* stream, LONG* date, LONG* millisec, LONG* bAudio, LONG* size"},
    {36, L"SetLocalplaybackData", false, "LONG data, LONG date, LONG millisec, LONG bAudio, LONG size, LONG bKey, LONG ch"},
    {37, L"Disconnect", false, ""},
    {38, L"Connect", false, "BSTR addr, LONG port, LONG user_account, BSTR pwd, LONG* pRetval [out, retval]"},
    {39, L"GetStatisticsBR", false, "LONG param1 [in], FLOAT* retval [out, retval]"},
    {40, L"ClearLocalbackupBuffer", false, ""},
    {41, L"SetChannelName", false, "LONG ch, LONG name"},
    {42, L"StopNetworkPlayback", false, ""},
    {43, L"StopNetworkLive", false, ""},
    {44, L"SetOSD_Record", false, "LONG onoff"},
    {45, L"SetOSD_Sensor", false, "LONG onoff"},
    {46, L"SetOSD_Motion", false, "LONG onoff"},
    {47, L"SetOSD_Alarm", false, "LONG onoff"},
    {48, L"SetOSD_VideoLoss", false, "LONG onoff"},
    {49, L"SplitMode", true, "LONG* pVal [out, retval]"},
    {50, L"GetRecordTime2", false, "LONG t, LONG nDls"},
    {51, L"GetStorLog2", false, "SAFEARRAY(VARIANT)* psaArray [out, retval]"},
    {52, L"SetPlaySpeed", false, "LONG speed"},
    {53, L"CaptureToFile", false, "BSTR bsName [in], LONG* pRetval [out, retval]"},
    {54, L"BackupToAvi", false, "LONG ch [in], LONG lstart [in], LONG lend [in], BSTR fname [in], LONG* pRetval [out, retval]"},
    {55, L"StopBackupToAvi", false, ""},
    {56, L"IsConnected", false, "LONG* pRetval"},
    {57, L"VideoSizeOriginal", false, ""},
    {58, L"VideoSizeHalf", false, ""},
    {59, L"VideoSizeDouble", false, ""},
    {60, L"VideoSizeFull", false, ""},
    {61, L"SetMicVolume", false, "LONG vol"},
    {62, L"GetMicVolume", false, "LONG* pvol [out, retval]"},
    {63, L"SetControlTitle", false, "BSTR title [in], LONG* pRetval [out, retval]"},
    {64, L"SetControlVersion", false, "BSTR ver [in], LONG* pRetval [out, retval]"},
    {65, L"GetMaxVideo", false, "LONG* max [out, retval]"},
    {66, L"GetMaxAudio", false, "LONG* max [out, retval]"},
    {67, L"GetUserAccount", false, "LONG* level [out, retval]"},
    {68, L"CameraPanTilt_UA", false, "LONG cmd [in], LONG useraccount [in], LONG* pRetval [out, retval]"},
    {69, L"GetStorLimits", false, "LONG* pRetval [out, retval]"},
    {70, L"GetDLSInfo", false, "LONG* pRetval [out, retval]"},
    {71, L"IsConnect", false, "LONG* pRetval [out, retval]"},
    {72, L"SearchAvibackup", false, "LONG vid_ch [in], LONG aud_ch [in], LONG start_time [in], BSTR path [in], LONG dls [in], LONG start [in], LONG* pRetval [out, retval]"},
    {73, L"SetFullScreen", false, "LONG* pRetval [out, retval]"},
    {74, L"ConnectToNVR", false, "BSTR addr [in], LONG port [in], LONG* pRetval [out, retval]"},
    {75, L"GetModelName", false, "LONG* pRetval [out, retval]"},
    {76, L"GetMaxSensor", false, "LONG* pRetval [out, retval]"},
    {77, L"GetMaxRelay", false, "LONG* pRetval [out, retval]"},
    {78, L"SearchAvibackup2", false, "LONG vid_ch [in], LONG aud_ch [in], LONG start_time [in], BSTR path [in], LONG dls [in], LONG dls_time [in], LONG start [in], LONG* pRetval [out, retval]"},
    {79, L"SetHDDPlaybackData", false, "BYTE* pbuffer [in], LONG lsize [in], LONG* pRetval [out, retval]"},
    {80, L"GetVsHddCount", false, "LONG* pRetval [out, retval]"},
    {81, L"GetVsHddModelName", false, "LONG idx [in], BSTR* pRetval [out, retval]"},
    {82, L"GetVsHddSessionCount", false, "LONG idx [in], LONG* pRetval [out, retval]"},
    {83, L"SetVsHddMount", false, "LONG idx [in], LONG* pRetval [out, retval]"},
    {84, L"GetVsHddSessionName", false, "LONG idx [in], BSTR* pRetval [out, retval]"},
    {85, L"VsHddMountSession", false, "LONG idx [in], LONG* pRetval [out, retval]"},
    {86, L"VsHddBackupOpen", false, "LONG type [in], LONG* pRetval [out, retval]"},
    {87, L"VsHddBackupTell", false, "LONG bsid [in], BYTE* pos [in], LONG* pRetval [out, retval]"},
    {88, L"VsHddBackupRead", false, "LONG bsid [in], BYTE* log [in], LONG size [in], LONG* pRetval [out, retval]"},
    {89, L"VsHddBackupLocateIndex", false, "LONG bsid [in], LONG t [in], LONG pos [in], LONG* pRetval [out, retval]"},
    {90, L"VsHddBackupClose", false, "LONG bsid [in], LONG* pRetval [out, retval]"},
    {91, L"VsHddBackupiSeek", false, "LONG bsid [in], BYTE* pos [in], LONG* pRetval [out, retval]"},
    {92, L"VsHddUnMountSession", false, "LONG* pRetval [out, retval]"},
    {93, L"VsHddPlay", false, "LONG speed [in], LONG* pRetval [out, retval]"},
    {94, L"VsHddBackupSessionFirstTime", false, "LONG idx [in], LONG* pRetval [out, retval]"},
    {95, L"VsHddBackupSessionLastTime", false, "LONG idx [in], LONG* pRetval [out, retval]"},
    {96, L"GetIPbyID_IP", false, "BSTR server [in], BSTR domain [in], BSTR* pRetval [out, retval]"},
    {97, L"GetIPbyID_PORT", false, "BSTR* pRetval [out, retval]"},
    {98, L"GetLastMsg_DDNS", false, "BSTR* pRetval [out, retval]"},
    {99, L"SetRelay", false, "LONG ch [in], LONG onoff [in], LONG* pRetval [out, retval]"},
    {100, L"GetSnapshot", false, "LONG ch [in], LONG buffer [in], LONG width [in], LONG height [in], LONG bpp [in], LONG* pRetval [out, retval]"},
    {101, L"KeyFrameOnly", false, "LONG onoff [in], LONG* pRetval [out, retval]"},
};

struct EventRow {
  DISPID dispid;
  const wchar_t* name;
  const char* params;
  // The tail of the help text, not necessarily the whole of it; the test compares only the end of
  // the string.
  const wchar_t* help;
};

const EventRow kEvents[] = {
    {1, L"DvrConnect", "BSTR addr, LONG port, LONG video, LONG audio, LONG ver", L"method OnDvrConnect"},
    {2, L"DvrDisconnect", "INT msg", L"method DvrDisconnect"},
    {3, L"Ctrl_Notify", "INT nEventType, LONG param1, LONG param2", L"method Ctrl_Notify"},
    {4, L"Ctrl_Live_Callback", "LONG param1, LONG param2", L"method Ctrl_Live_Callback"},
    {5, L"Ctrl_ClickIn", "LONG x, LONG y", L"Ctrl_ClickIn"},
    {6, L"Ctrl_DbClickIn", "LONG x, LONG y", L"Ctrl_DbClickIn"},
    {7, L"Ctrl_Audio_Callback", "LONG ch, LONG size, LONG buf", L"Ctrl_Live_Audio_Callback"},
    {8, L"VsHdd_Initialized", "LONG result", L"VsHdd_Initialized"},
};

struct Param {
  std::string type;  // e.g. "LONG*"
  std::string name;
  USHORT flags;
};

std::string Trim(const std::string& s) {
  // For blank text both searches give npos, and a decides the result before b is used in the
  // length. For " LONG t" a is 1 and b is 6, giving 6 characters.
  size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Turns a params string into Param entries in two passes: first it cuts the text at top-level
// commas, then it takes the attributes, type and name out of each piece. Spaces left after a comma
// are trimmed in the second pass.
std::vector<Param> ParseParams(const std::string& text) {
  std::vector<Param> out;
  std::string cur;
  int depth = 0;
  std::vector<std::string> parts;
  for (char c : text) {
    // Commas count as separators only outside brackets. In "LONG lTestParam [in], LONG* lReturn
    // [out, retval]" the comma after out is at depth 1, so the text gives two pieces, not three.
    if (c == '[' || c == '(') ++depth;
    if (c == ']' || c == ')') --depth;
    if (c == ',' && depth == 0) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // The last parameter has no comma after it and is added here. An empty params string leaves cur
  // blank and so yields no parameters, as for Paint.
  if (!Trim(cur).empty()) parts.push_back(cur);
  for (std::string p : parts) {
    Param r{"", "", PARAMFLAG_NONE};
    size_t br = p.find('[');
    if (br != std::string::npos) {
      std::string attrs = p.substr(br);
      // The word in is accepted where it closes the bracket, the form the tables use; out and
      // retval may stand anywhere in it.
      if (attrs.find("in") != std::string::npos && attrs.find("in]") != std::string::npos) r.flags |= PARAMFLAG_FIN;
      if (attrs.find("out") != std::string::npos) r.flags |= PARAMFLAG_FOUT;
      if (attrs.find("retval") != std::string::npos) r.flags |= PARAMFLAG_FRETVAL;
      p = p.substr(0, br);
    }
    p = Trim(p);
    // The name is the last word, so the cut is at the last space and the type keeps everything
    // before it: "SAFEARRAY(VARIANT)* psaArray" splits into SAFEARRAY(VARIANT)* and psaArray.
    size_t sp = p.rfind(' ');
    r.type = p.substr(0, sp);
    r.name = p.substr(sp + 1);
    out.push_back(r);
  }
  return out;
}

// Spells a type description the way the tables do, by recursion: pointers and safe arrays describe
// their element through lptdesc. A SAFEARRAY(VARIANT)* is VT_PTR, then VT_SAFEARRAY, then
// VT_VARIANT, and the text is assembled on the way back.
std::string TypeText(ITypeInfo* ti, const TYPEDESC& td) {
  switch (td.vt) {
    case VT_BSTR: return "BSTR";
    // LONG and INT are both 32 bits wide but distinct types in a type library, so they keep
    // separate names and a swap of the two is caught.
    case VT_I4: return "LONG";
    case VT_INT: return "INT";
    case VT_UI1: return "BYTE";
    case VT_R4: return "FLOAT";
    case VT_VARIANT: return "VARIANT";
    case VT_HRESULT: return "HRESULT";
    case VT_PTR: return TypeText(ti, *td.lptdesc) + "*";
    case VT_SAFEARRAY: return "SAFEARRAY(" + TypeText(ti, *td.lptdesc) + ")";
    default: {
      std::ostringstream s;
      s << "vt" << td.vt;
      return s.str();
    }
  }
}

// Keeps the low byte of each character, which is exact only for plain ASCII such as the names in
// the tables. A null pointer gives an empty string.
std::string Narrow(const wchar_t* w) {
  std::string s;
  for (; w && *w; ++w) s += static_cast<char>(*w);
  return s;
}

class TypeLib : public testing::Test {
 protected:
  void SetUp() override {
    // REGKIND_NONE loads the library without writing it to the registry, so the test leaves the
    // system's registrations alone.
    ASSERT_EQ(LoadTypeLibEx(VZ_QOR_CTRL_DLL, REGKIND_NONE, &lib_), S_OK);
  }
  void TearDown() override {
    // gtest runs TearDown even after a fatal failure in SetUp, and lib_ is then still null.
    if (lib_) lib_->Release();
  }
  // Compares one function of ti with the row: name, dispid, kind, return, parameters.
  void CheckFunction(ITypeInfo* ti, UINT index, DISPID dispid, const wchar_t* name, INVOKEKIND kind,
                     const std::string& params) {
    FUNCDESC* fd = nullptr;
    // A failed ASSERT here leaves only this helper, not the calling test, so the caller's loop
    // carries on after it.
    ASSERT_EQ(ti->GetFuncDesc(index, &fd), S_OK);
    SCOPED_TRACE(Narrow(name));
    EXPECT_EQ(fd->memid, dispid);
    EXPECT_EQ(fd->invkind, kind);
    // GetNames puts the function name in slot 0 and the parameter names after it, so 16 slots
    // cover up to 15 parameters; the longest row has 8.
    BSTR names[16] = {};
    UINT count = 0;
    ASSERT_EQ(ti->GetNames(fd->memid, names, 16, &count), S_OK);
    EXPECT_STREQ(names[0], name);
    std::vector<Param> expected = ParseParams(params);
    ASSERT_EQ(static_cast<size_t>(fd->cParams), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(expected[i].name);
      EXPECT_EQ(TypeText(ti, fd->lprgelemdescParam[i].tdesc), expected[i].type);
      EXPECT_EQ(fd->lprgelemdescParam[i].paramdesc.wParamFlags, expected[i].flags);
      // Parameter i has its name at i + 1. count is the number of names actually returned, and a
      // slot beyond it holds null.
      if (i + 1 < count) EXPECT_EQ(Narrow(names[i + 1]), expected[i].name);
    }
    // The caller owns the returned names, while the FUNCDESC goes back to the type info that
    // allocated it.
    for (UINT i = 0; i < count; ++i) SysFreeString(names[i]);
    ti->ReleaseFuncDesc(fd);
  }
  ITypeLib* lib_ = nullptr;
};

TEST_F(TypeLib, LibraryIdentity) {
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(lib_->GetLibAttr(&attr), S_OK);
  EXPECT_TRUE(IsEqualGUID(attr->guid, kLibId));
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  lib_->ReleaseTLibAttr(attr);
  BSTR name = nullptr, help = nullptr;
  // Index -1 asks for the library's own name and help text instead of those of one of its types.
  ASSERT_EQ(lib_->GetDocumentation(-1, &name, &help, nullptr, nullptr), S_OK);
  EXPECT_STREQ(name, L"QOR_CTRL_HddLib");
  EXPECT_STREQ(help, L"Qor_Ctrl_Hdd 1.0 Type Library");
  SysFreeString(name);
  SysFreeString(help);
}

TEST_F(TypeLib, DualInterfaceMatchesTheIndex) {
  ITypeInfo* disp = nullptr;
  ASSERT_EQ(lib_->GetTypeInfoOfGuid(kIid, &disp), S_OK);
  TYPEATTR* ta = nullptr;
  ASSERT_EQ(disp->GetTypeAttr(&ta), S_OK);
  // A dual interface is found by its IID in its dispatch form; TYPEFLAG_FDUAL tells it from a pure
  // dispinterface.
  EXPECT_EQ(ta->typekind, TKIND_DISPATCH);
  EXPECT_TRUE(ta->wTypeFlags & TYPEFLAG_FDUAL);
  disp->ReleaseTypeAttr(ta);

  // The interface form: IDispatch as its base, then the 100 functions in index order.
  HREFTYPE ref = 0;
  // For a dual interface, index -1 leads from the dispatch form to the matching vtable interface.
  // That form is needed here because it lists retval parameters as parameters and HRESULT as the
  // return type, while the dispatch form folds retval into the return type.
  ASSERT_EQ(disp->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref), S_OK);
  ITypeInfo* iface = nullptr;
  ASSERT_EQ(disp->GetRefTypeInfo(ref, &iface), S_OK);
  ASSERT_EQ(iface->GetTypeAttr(&ta), S_OK);
  EXPECT_EQ(ta->typekind, TKIND_INTERFACE);
  EXPECT_EQ(ta->cFuncs, 100);
  UINT funcs = ta->cFuncs;
  iface->ReleaseTypeAttr(ta);
  ASSERT_EQ(iface->GetRefTypeOfImplType(0, &ref), S_OK);
  ITypeInfo* base = nullptr;
  ASSERT_EQ(iface->GetRefTypeInfo(ref, &base), S_OK);
  ASSERT_EQ(base->GetTypeAttr(&ta), S_OK);
  EXPECT_TRUE(IsEqualGUID(ta->guid, IID_IDispatch));
  base->ReleaseTypeAttr(ta);
  base->Release();

  // Keeps the loop inside kMethods should the two counts differ.
  ASSERT_EQ(funcs, sizeof kMethods / sizeof kMethods[0]);
  for (UINT i = 0; i < funcs; ++i) {
    const MethodRow& m = kMethods[i];
    CheckFunction(iface, i, m.dispid, m.name, m.propertyGet ? INVOKE_PROPERTYGET : INVOKE_FUNC, m.params);
    FUNCDESC* fd = nullptr;
    ASSERT_EQ(iface->GetFuncDesc(i, &fd), S_OK);
    // IUnknown takes three vtable slots and IDispatch four, so function i sits in slot 7 + i. The
    // offset is in bytes: for i = 0 it is 56 with 8-byte pointers and 28 with 4-byte ones.
    EXPECT_EQ(fd->oVft, static_cast<SHORT>((7 + i) * sizeof(void*))) << Narrow(m.name);
    EXPECT_EQ(fd->elemdescFunc.tdesc.vt, VT_HRESULT);
    iface->ReleaseFuncDesc(fd);
  }
  // Identifier 7 is not used.
  MEMBERID id = 0;
  // SetPauseRender is the seventh row, at index 6 and vtable slot 13, yet its dispid is 8. The
  // hundred functions therefore run from dispid 1 to 101 with one gap.
  LPOLESTR n = const_cast<LPOLESTR>(L"SetPauseRender");
  ASSERT_EQ(disp->GetIDsOfNames(&n, 1, &id), S_OK);
  EXPECT_EQ(id, 8);
  iface->Release();
  disp->Release();
}

TEST_F(TypeLib, EventsMatchTheEventTable) {
  ITypeInfo* ev = nullptr;
  ASSERT_EQ(lib_->GetTypeInfoOfGuid(kDiid, &ev), S_OK);
  TYPEATTR* ta = nullptr;
  ASSERT_EQ(ev->GetTypeAttr(&ta), S_OK);
  EXPECT_EQ(ta->typekind, TKIND_DISPATCH);
  EXPECT_EQ(ta->cFuncs, 8);
  UINT funcs = ta->cFuncs;
  ev->ReleaseTypeAttr(ta);
  BSTR name = nullptr, help = nullptr;
  ASSERT_EQ(ev->GetDocumentation(MEMBERID_NIL, &name, &help, nullptr, nullptr), S_OK);
  EXPECT_STREQ(name, L"_IVesmira_Ctrl_HddEvents");
  EXPECT_STREQ(help, L"_IVesmira_Ctrl_HddEvents Interface");
  SysFreeString(name);
  SysFreeString(help);
  ASSERT_EQ(funcs, 8u);
  for (UINT i = 0; i < funcs; ++i) {
    CheckFunction(ev, i, kEvents[i].dispid, kEvents[i].name, INVOKE_FUNC, kEvents[i].params);
    BSTR doc = nullptr;
    ASSERT_EQ(ev->GetDocumentation(kEvents[i].dispid, nullptr, &doc, nullptr, nullptr), S_OK);
    // The Korean help texts read "메서드 <name>"; their first word depends on the code page
    // the type library's texts are read with, so only the rest is compared.
    std::wstring d = doc ? doc : L"";
    std::wstring want = kEvents[i].help;
    EXPECT_GE(d.size(), want.size());
    // The size check comes first because the subtraction is unsigned: with a shorter d it would
    // wrap around and substr would throw. For a 16-character d and the 12-character Ctrl_ClickIn
    // the compared part starts at 4.
    if (d.size() >= want.size()) EXPECT_EQ(d.substr(d.size() - want.size()), want);
    SysFreeString(doc);
  }
  ev->Release();
}

TEST_F(TypeLib, CoclassNamesBothDefaults) {
  ITypeInfo* co = nullptr;
  ASSERT_EQ(lib_->GetTypeInfoOfGuid(kClsid, &co), S_OK);
  TYPEATTR* ta = nullptr;
  ASSERT_EQ(co->GetTypeAttr(&ta), S_OK);
  EXPECT_EQ(ta->typekind, TKIND_COCLASS);
  // The loop below relies on exactly two entries: index 0 for the methods and index 1 for the
  // events.
  ASSERT_EQ(ta->cImplTypes, 2);
  co->ReleaseTypeAttr(ta);
  BSTR help = nullptr;
  co->GetDocumentation(MEMBERID_NIL, nullptr, &help, nullptr, nullptr);
  EXPECT_STREQ(help, L"Vesmira_Ctrl_Hdd Class");
  SysFreeString(help);
  for (UINT i = 0; i < 2; ++i) {
    INT flags = 0;
    ASSERT_EQ(co->GetImplTypeFlags(i, &flags), S_OK);
    HREFTYPE ref = 0;
    ASSERT_EQ(co->GetRefTypeOfImplType(i, &ref), S_OK);
    ITypeInfo* t = nullptr;
    ASSERT_EQ(co->GetRefTypeInfo(ref, &t), S_OK);
    ASSERT_EQ(t->GetTypeAttr(&ta), S_OK);
    if (i == 0) {
      EXPECT_TRUE(IsEqualGUID(ta->guid, kIid));
      EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);
    } else {
      EXPECT_TRUE(IsEqualGUID(ta->guid, kDiid));
      // The source flag marks an interface the object calls out on, rather than one it implements,
      // so a client finds the default events by it. The dual interface must not carry it.
      EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
    }
    t->ReleaseTypeAttr(ta);
    t->Release();
  }
  co->Release();
}

}  // namespace
