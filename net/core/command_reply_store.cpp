/*
 * Passes raw reply bytes to the protocol parsers, which write straight into the kept fields. The
 * information block has to be applied before a record map, because its video count sets how the
 * map bytes are divided. RecordCounts then derives its totals from the kept map on each call.
 */
#include "net/core/command_reply_store.h"

#include <cstring>

namespace vesmira {

namespace {

// A count byte is 0..255, so -1 cannot be mistaken for one.
int32_t CountOrFailure(const uint8_t* data, size_t length) {
  uint8_t value = 0;
  return ParseCountReply(data, length, &value) ? value : -1;
}

}  // namespace

void CommandReplyStore::Clear() {
  std::memset(&dvr_info, 0, sizeof dvr_info);
  std::memset(version_text, 0, sizeof version_text);
  std::memset(model_name, 0, sizeof model_name);
  sensor_count = 0;
  relay_count = 0;
  std::memset(record_map, 0, sizeof record_map);
}

DvrInfoResult CommandReplyStore::ApplyDvrInfo(const uint8_t* data, size_t length) {
  return ParseDvrInfo(data, length, &dvr_info);
}

bool CommandReplyStore::ApplyVersion(const uint8_t* data, size_t length) {
  return ParseVersionReply(data, length, version_text);
}

// The parser leaves the old name in place when it fails, so clear first if a failed request should
// end with an empty name.
void CommandReplyStore::ClearModelName() { std::memset(model_name, 0, sizeof model_name); }

bool CommandReplyStore::ApplyModelName(const uint8_t* data, size_t length) {
  return ParseModelNameReply(data, length, model_name);
}

int32_t CommandReplyStore::ApplySensorCount(const uint8_t* data, size_t length) {
  // A failure is stored too: -1 replaces the earlier count.
  sensor_count = CountOrFailure(data, length);
  return sensor_count;
}

int32_t CommandReplyStore::ApplyRelayCount(const uint8_t* data, size_t length) {
  relay_count = CountOrFailure(data, length);
  return relay_count;
}

bool CommandReplyStore::ApplyRecordMap(const uint8_t* data, size_t length) {
  // While the kept video count is 0, this succeeds with an all-zero map whatever the data.
  return BuildRecordMap(data, length, dvr_info.video_channels, record_map);
}

void CommandReplyStore::RecordCounts(uint32_t (&counts)[kRecordCountValues]) const {
  BuildRecordCounts(record_map, counts);
}

}  // namespace vesmira
