// Identification of drives through a double of the SMART, storage and Windows 9x driver queries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "disk/win/hard_disk_mgr.h"

using namespace vesmira::disk;

namespace {

// Canned answers for one drive. With the defaults the drive does not open, so a test turns on only
// what it needs. Each query has its own switch, which lets one step fail while the others still
// answer.
struct FakeDrive {
  bool opens = false;
  bool smartVersion = true;
  uint8_t deviceMap = 0;
  bool identifyOk = true;
  // Byte count reported for an identify: a 16-byte header plus the 512-byte sector. It is
  // independent of what is copied, so a test can claim a short answer while the data is complete.
  DWORD identifyReturned = 16 + 512;
  uint8_t identify[512] = {};
  bool descriptorOk = false;
  std::vector<uint8_t> descriptor;
  bool mediaOk = false;
  std::vector<uint8_t> media;
};

// One identify request as it arrived. The input is copied because the caller's buffer need not
// outlive the call.
struct SentIdentify {
  uint32_t drive;
  std::vector<uint8_t> in;
  DWORD outSize;
};

// Stands in for the driver layer: answers come from the arrays below, while counters record what
// was asked. Tests fill it before constructing the manager, since the constructor already queries
// it.
class FakeDevices : public DriveDevices {
 public:
  bool nt = true;
  FakeDrive drives[kMaxDrives];
  std::vector<SentIdentify> identifies;
  // Raised by each successful open and lowered by each close, so zero after a run means that opens
  // and closes balance.
  int openHandles = 0;
  bool legacyPresent = false;
  // Answer of the Windows 9x driver, laid out as the tests fill it: controller flags from byte 0,
  // drive flags from byte 4, then one 512-byte identify block per drive from byte 12.
  std::vector<uint8_t> legacy = std::vector<uint8_t>(kLegacyAnswerBytes, 0);
  int legacyQueries = 0;
  int missingReports = 0;

  bool IsNtFamily() override { return nt; }
  HANDLE OpenDrive(uint32_t n, bool query_only) override {
    if (n >= kMaxDrives || !drives[n].opens) return INVALID_HANDLE_VALUE;
    ++openHandles;
    // The fake handle carries the drive number and the access mode, which Control decodes again.
    // Drive 3 opened with query_only gives 0x1000 + 6 + 1 = 0x1007; the odd value marks
    // query_only.
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x1000 + n * 2 + (query_only ? 1 : 0)));
  }
  bool Control(HANDLE device, DWORD code, const void* in, DWORD in_size, void* out, DWORD out_size,
               DWORD* returned) override {
    const uint32_t h = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(device)) - 0x1000;
    const uint32_t n = h / 2;
    const bool query_only = (h & 1) != 0;
    FakeDrive& d = drives[n];
    *returned = 0;
    switch (code) {
      case 0x74080:  // SMART_GET_VERSION
        // SMART requests are refused on a query_only handle, so code that sends them through the
        // wrong handle gets no data.
        if (query_only || !d.smartVersion || out_size != 24) return false;
        static_cast<uint8_t*>(out)[3] = d.deviceMap;
        *returned = 24;
        return true;
      case 0x7C088: {  // SMART_RCV_DRIVE_DATA
        if (query_only) return false;
        const uint8_t* p = static_cast<const uint8_t*>(in);
        // Recorded before the failure checks below, so an identify that fails still counts as
        // sent.
        identifies.push_back({n, std::vector<uint8_t>(p, p + in_size), out_size});
        if (!d.identifyOk || out_size < 528) return false;
        // The first 16 bytes of the output stay as the caller left them; only the sector after
        // them is filled.
        std::memcpy(static_cast<uint8_t*>(out) + 16, d.identify, 512);
        *returned = d.identifyReturned;
        return true;
      }
      case 0x2D1400:  // IOCTL_STORAGE_QUERY_PROPERTY
        // The 12 bytes are the size of STORAGE_PROPERTY_QUERY; a query of another size fails.
        return Answer(d.descriptorOk, d.descriptor, in_size == 12, out, out_size, returned);
      case 0x2D0C10:  // IOCTL_STORAGE_GET_MEDIA_SERIAL_NUMBER
        return Answer(d.mediaOk, d.media, true, out, out_size, returned);
    }
    return false;
  }
  void CloseDrive(HANDLE) override { --openHandles; }
  bool QueryLegacyDriver(uint8_t* answer, uint32_t size) override {
    ++legacyQueries;
    if (!legacyPresent || size != kLegacyAnswerBytes) return false;
    std::memcpy(answer, legacy.data(), kLegacyAnswerBytes);
    return true;
  }
  void ReportMissingLegacyDriver() override { ++missingReports; }

 private:
  static bool Answer(bool ok, const std::vector<uint8_t>& data, bool in_ok, void* out, DWORD out_size,
                     DWORD* returned) {
    // All or nothing: data larger than the caller's buffer fails instead of being cut, and the
    // returned count stays 0 as Control set it.
    if (!ok || !in_ok || data.size() > out_size) return false;
    std::memcpy(out, data.data(), data.size());
    *returned = static_cast<DWORD>(data.size());
    return true;
  }
};

void SetWord(uint8_t* identify, int w, uint16_t v) {
  // Words are stored low byte first: word 101 with 0x0950 puts 0x50 at byte 202 and 0x09 at byte
  // 203.
  identify[2 * w] = v & 0xFF;
  identify[2 * w + 1] = v >> 8;
}

// An ATA string: two characters per word, the first in the high byte, padded with blanks.
void SetString(uint8_t* identify, int first, int last, const std::string& text) {
  std::string padded = text;
  // Resizing pads a short text and also cuts a long one. Words 23 to 26 hold exactly 8 characters.
  padded.resize(static_cast<size_t>(last - first + 1) * 2, ' ');
  for (int w = first; w <= last; ++w) {
    const size_t i = static_cast<size_t>(w - first) * 2;
    // The text "WD" becomes the word 0x5744, which SetWord stores as 'D', 'W'. The casts to
    // uint8_t keep characters above 0x7F from sign-extending into the high byte.
    SetWord(identify, w, static_cast<uint16_t>((static_cast<uint8_t>(padded[i]) << 8) | static_cast<uint8_t>(padded[i + 1])));
  }
}

// Sector of a fixed disk with 48-bit addressing. Words 60 and 61 are not set, so the sector count
// has to come from words 100 and 101: 0x09505000, or 156258304.
void FillAtaDisk(uint8_t* identify) {
  SetWord(identify, 0, 0x0040);
  SetString(identify, 10, 19, "     WD-WMAM9ABC1234");
  SetWord(identify, 21, 0x0800);
  SetString(identify, 23, 26, "08.02D08");
  SetString(identify, 27, 46, "WDC WD800JB-00JJC0");
  SetWord(identify, 83, 1 << 10);
  SetWord(identify, 100, 0x5000);
  SetWord(identify, 101, 0x0950);
}

// A STORAGE_DEVICE_DESCRIPTOR with its strings after the 36-byte head; an empty text gets offset 0.
std::vector<uint8_t> Descriptor(const std::string& vendor, const std::string& product, const std::string& revision,
                                const std::string& serial) {
  std::vector<uint8_t> d(36, 0);
  const std::string* texts[4] = {&vendor, &product, &revision, &serial};
  for (int i = 0; i < 4; ++i) {
    if (texts[i]->empty()) continue;
    // Taken before the text is appended, so it points at the text's first character. With "ATA"
    // and "ST380011A" the offsets are 36 and 40, the terminator included.
    const uint32_t offset = static_cast<uint32_t>(d.size());
    // The four offsets sit at bytes 12, 16, 20 and 24, in the order of the texts array.
    std::memcpy(d.data() + 12 + 4 * i, &offset, 4);
    d.insert(d.end(), texts[i]->begin(), texts[i]->end());
    d.push_back(0);
  }
  // Computed last so that the size field covers the strings as well as the head.
  const uint32_t size = static_cast<uint32_t>(d.size());
  std::memcpy(d.data() + 4, &size, 4);
  return d;
}

// A zeroed 16-byte head followed by the terminated text; "SN0042" gives 23 bytes.
std::vector<uint8_t> MediaSerial(const std::string& text) {
  std::vector<uint8_t> m(16, 0);
  m.insert(m.end(), text.begin(), text.end());
  m.push_back(0);
  return m;
}

}  // namespace

TEST(HardDiskMgrIdentify, SmartIdentifyOfAnAtaDiskOnAnOddDrive) {
  FakeDevices dev;
  dev.drives[1].opens = true;
  dev.drives[1].deviceMap = 0x02;
  FillAtaDisk(dev.drives[1].identify);
  CHardDiskMgr mgr(&dev);
  EXPECT_EQ(mgr.Enumerate(), 1u);

  ASSERT_EQ(dev.identifies.size(), 2u);  // once from the constructor, once from Enumerate
  const SentIdentify& sent = dev.identifies[1];
  EXPECT_EQ(sent.drive, 1u);
  ASSERT_EQ(sent.in.size(), 32u);
  EXPECT_EQ(sent.outSize, 528u);
  // After the buffer size come the task file registers. Drive 1 is odd, so the drive byte is 0xB0
  // rather than 0xA0; 0xEC is IDENTIFY DEVICE, and the final 1 is the drive number.
  const std::vector<uint8_t> want = {0x00, 0x02, 0, 0,  // buffer size 512
                                     0, 1, 1, 0, 0, 0xB0, 0xEC, 0, 1};
  EXPECT_EQ(std::vector<uint8_t>(sent.in.begin(), sent.in.begin() + 13), want);
  EXPECT_EQ(dev.openHandles, 0);

  const DriveRecord* r = mgr.GetDriveRecord(1);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->model, "WDC WD800JB-00JJC0");
  // Leading blanks of the serial are kept, while the blanks that pad the model are gone.
  EXPECT_STREQ(r->serial, "     WD-WMAM9ABC1234");
  EXPECT_STREQ(r->firmware, "08.02D08");
  EXPECT_EQ(r->bufferSize, 0x800u * 512);
  EXPECT_STREQ(r->kind, "Fixed");
  EXPECT_EQ(r->sectors, 156258304u);
  EXPECT_EQ(r->capacity, 80004251648ull);
  EXPECT_EQ(mgr.GetDriveRecord(16), nullptr);
}

TEST(HardDiskMgrIdentify, AtapiDeviceIsAskedWithIdentifyPacketDevice) {
  FakeDevices dev;
  dev.drives[0].opens = true;
  // Bit 0 reports the drive and bit 4 marks it as ATAPI, which changes the command from 0xEC to
  // 0xA1.
  dev.drives[0].deviceMap = 0x11;  // drive 0, an ATAPI device
  SetWord(dev.drives[0].identify, 0, 0x0080);
  SetString(dev.drives[0].identify, 27, 46, "CD-ROM");
  // Word 83 stays zero, so the count comes from words 60 and 61, low word first: 0x0002 and 0x1234
  // make 0x21234.
  SetWord(dev.drives[0].identify, 60, 0x1234);
  SetWord(dev.drives[0].identify, 61, 0x0002);
  CHardDiskMgr mgr(&dev);
  ASSERT_EQ(dev.identifies.size(), 1u);
  EXPECT_EQ(dev.identifies[0].in[9], 0xA0);
  EXPECT_EQ(dev.identifies[0].in[10], 0xA1);
  const DriveRecord* r = mgr.GetDriveRecord(0);
  EXPECT_STREQ(r->model, "CD-ROM");
  EXPECT_STREQ(r->kind, "Removable");
  EXPECT_EQ(r->sectors, 0x21234u);
  EXPECT_EQ(r->capacity, 0x21234ull * 512);
}

TEST(HardDiskMgrIdentify, DrivesWithoutAUsableAnswerKeepEmptyRecords) {
  FakeDevices dev;
  // 2: no SMART version; 3: empty device map; 4: identify fails; 5: identify answers short;
  // 6 does not open at all.
  for (int n : {2, 3, 4, 5}) {
    dev.drives[n].opens = true;
    dev.drives[n].deviceMap = 0x0F;
    FillAtaDisk(dev.drives[n].identify);
  }
  dev.drives[2].smartVersion = false;
  dev.drives[3].deviceMap = 0;
  dev.drives[4].identifyOk = false;
  // The whole sector is still copied, so only the reported count of 116 bytes can make this answer
  // unusable.
  dev.drives[5].identifyReturned = 16 + 100;
  FillAtaDisk(dev.drives[6].identify);
  CHardDiskMgr mgr(&dev);
  // The result is 1 although every record stays empty, so it is not a count of identified drives.
  EXPECT_EQ(mgr.Enumerate(), 1u);
  DriveRecord zero;
  // Clears padding as well, which the memcmp over the whole record relies on.
  std::memset(&zero, 0, sizeof zero);
  for (uint32_t n = 0; n < kMaxDrives; ++n) EXPECT_EQ(std::memcmp(mgr.GetDriveRecord(n), &zero, sizeof zero), 0) << n;
  EXPECT_EQ(dev.identifies.size(), 4u);  // drives 4 and 5, twice
  EXPECT_EQ(dev.openHandles, 0);
}

TEST(HardDiskMgrIdentify, StorageDescriptorGivesVendorProductRevisionAndSerial) {
  FakeDevices dev;
  // 0: SMART gives nothing, the descriptor all; 1: the IDENTIFY serial stays; 2: a serial with
  // uppercase digits and a vendor-id offset of 0.
  for (int n : {0, 1, 2}) dev.drives[n].opens = true;
  dev.drives[0].descriptorOk = true;
  // The serial is hexadecimal text: "34333231" decodes to "4321", and swapping each pair of
  // characters gives "3412".
  dev.drives[0].descriptor = Descriptor("ATA", "ST380011A", "3.06", "34333231");
  dev.drives[1].deviceMap = 0x02;
  FillAtaDisk(dev.drives[1].identify);
  dev.drives[1].descriptorOk = true;
  // This would decode to "34126587:9", and the media serial differs too, so overwriting the
  // IDENTIFY serial would show.
  dev.drives[1].descriptor = Descriptor("", "WDC WD800JB", "08.02D08", "3433323135363738393a");
  dev.drives[1].mediaOk = true;
  dev.drives[1].media = MediaSerial("MEDIA0001");
  dev.drives[2].descriptorOk = true;
  dev.drives[2].descriptor = Descriptor("", "X", "", "3A3B3334");
  CHardDiskMgr mgr(&dev);

  const DriveRecord* r0 = mgr.GetDriveRecord(0);
  EXPECT_STREQ(r0->vendorId, "ATA");
  EXPECT_STREQ(r0->productId, "ST380011A");
  EXPECT_STREQ(r0->productRevision, "3.06");
  EXPECT_STREQ(r0->serial, "3412");
  EXPECT_STREQ(r0->model, "");
  const DriveRecord* r1 = mgr.GetDriveRecord(1);
  EXPECT_STREQ(r1->vendorId, "");
  EXPECT_STREQ(r1->productId, "WDC WD800JB");
  EXPECT_STREQ(r1->serial, "     WD-WMAM9ABC1234");
  const DriveRecord* r2 = mgr.GetDriveRecord(2);
  // Uppercase digits count as 0: "3A3B" gives the characters 0x30 0x30, then "3334" gives "43".
  EXPECT_STREQ(r2->serial, "0043");
  EXPECT_STREQ(r2->productRevision, "");
  EXPECT_EQ(dev.openHandles, 0);
}

TEST(HardDiskMgrIdentify, MediaSerialFillsOnlyAnEmptySerialThatLooksLikeOne) {
  FakeDevices dev;
  for (int n : {0, 1, 2}) {
    dev.drives[n].opens = true;
    dev.drives[n].mediaOk = true;
  }
  dev.drives[0].media = MediaSerial("SN0042");
  dev.drives[1].media = MediaSerial("-------------------X");  // twentieth character a letter
  // No letter or digit anywhere, so the text is not taken as a serial.
  dev.drives[2].media = MediaSerial("--------------------");
  CHardDiskMgr mgr(&dev);
  EXPECT_STREQ(mgr.GetDriveRecord(0)->serial, "SN0042");
  EXPECT_STREQ(mgr.GetDriveRecord(1)->serial, "-------------------X");
  EXPECT_STREQ(mgr.GetDriveRecord(2)->serial, "");
}

TEST(HardDiskMgrIdentify, AnswersPointingOutsideThemselvesAreBounded) {
  FakeDevices dev;
  dev.drives[0].opens = true;
  dev.drives[0].descriptorOk = true;
  std::vector<uint8_t> d = Descriptor("VENDOR", "", "", "");
  // The size before the extra characters is 43, which becomes their offset. The descriptor's own
  // size field also stays 43 while 113 bytes are returned, so the revision is found only if the
  // returned count sets the limit.
  const uint32_t beyond = 20000, last = static_cast<uint32_t>(d.size());
  std::memcpy(d.data() + 16, &beyond, 4);  // product id past the answer
  d.insert(d.end(), 70, 'R');              // revision and serial: 70 characters up to the end, unterminated
  std::memcpy(d.data() + 20, &last, 4);
  std::memcpy(d.data() + 24, &last, 4);
  dev.drives[0].descriptor = d;
  dev.drives[1].opens = true;
  dev.drives[1].descriptorOk = true;
  dev.drives[1].descriptor = std::vector<uint8_t>(20, 0xFF);  // too short to hold the offsets
  CHardDiskMgr mgr(&dev);
  const DriveRecord* r = mgr.GetDriveRecord(0);
  EXPECT_STREQ(r->vendorId, "VENDOR");
  EXPECT_STREQ(r->productId, "");
  // The 70 characters are cut to 49 plus a terminator.
  EXPECT_EQ(std::string(r->productRevision), std::string(49, 'R'));
  EXPECT_STREQ(r->serial, "");  // 'R' is no hexadecimal digit
  EXPECT_STREQ(mgr.GetDriveRecord(1)->vendorId, "");
}

TEST(HardDiskMgrIdentify, WindowsNineDriverFillsDrivesOfPresentControllers) {
  FakeDevices dev;
  dev.nt = false;
  dev.legacyPresent = true;
  dev.legacy[0] = 1;  // controller 0: drives 0 and 1
  for (int i : {0, 1, 2}) {
    dev.legacy[4 + i] = 1;
    FillAtaDisk(dev.legacy.data() + 12 + 512 * i);
  }
  // The blank padding overwrites the longer model name that FillAtaDisk left there.
  SetString(dev.legacy.data() + 12 + 512, 27, 46, "SECOND");
  CHardDiskMgr mgr(&dev);
  EXPECT_EQ(dev.legacyQueries, 1);
  EXPECT_STREQ(mgr.GetDriveRecord(0)->model, "WDC WD800JB-00JJC0");
  EXPECT_STREQ(mgr.GetDriveRecord(1)->model, "SECOND");
  EXPECT_STREQ(mgr.GetDriveRecord(2)->model, "");  // its controller is absent
  EXPECT_EQ(mgr.Enumerate(), 1u);
  EXPECT_EQ(dev.missingReports, 0);
  // Reads the real process rather than the double: the priority class must be normal once the
  // queries are over.
  EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
}

TEST(HardDiskMgrIdentify, WindowsNineRetriesADriverWithoutDrivesAndReportsAMissingOneOnce) {
  FakeDevices none;
  none.nt = false;
  none.legacyPresent = true;
  CHardDiskMgr empty(&none);
  // The driver answers but flags no drive, so the constructor alone asks ten times.
  EXPECT_EQ(none.legacyQueries, 10);
  EXPECT_EQ(empty.Enumerate(), 0u);
  EXPECT_EQ(none.missingReports, 0);

  FakeDevices missing;
  missing.nt = false;
  CHardDiskMgr mgr(&missing);
  // A driver that cannot be queried is not retried; each enumeration asks once and reports once,
  // hence two reports after Enumerate.
  EXPECT_EQ(missing.legacyQueries, 1);
  EXPECT_EQ(missing.missingReports, 1);
  EXPECT_EQ(mgr.Enumerate(), 0u);
  EXPECT_EQ(missing.missingReports, 2);
}
