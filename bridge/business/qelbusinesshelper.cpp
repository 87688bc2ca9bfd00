/*
 * Implements the shared helpers the header declares. ParseRequestParams parses the text once
 * through ParseRequestText and hands the value to ReadRequestParams, which reads paging through
 * PageValue and scalar members through ScalarText. The three area lookups each build a filter
 * ending in "t2.LANGID = ", and QueryAreas appends the current language id, runs the query and
 * turns its outcome into an AreaLookup. AreaReply turns any lookup into reply text.
 * CheckResponseData maps a parsed JSON-RPC reply to 0 or a status code.
 */
#include "business/qelbusinesshelper.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

#include "database/qelinfoaccess.h"
#include "internet/qelinternetresponsebean.h"
#include "database/qeldatasource.h"
#include "logbridge.h"
#include "qel/json.h"
#include "qel/text.h"

namespace qel {
namespace dataspace {
namespace {

// A scalar member (string, number or bool) as text; false when the member
// is missing, null, an array or an object.
bool ScalarText(const Json::Value& object, const std::string& key, std::string* out) {
  if (!object.isObject()) return false;
  // The range form of find matches the key by its exact bytes and gives nullptr when the member is
  // absent.
  const Json::Value* value = object.find(key.data(), key.data() + key.size());
  if (value == nullptr || value->isNull() || value->isArray() || value->isObject()) return false;
  *out = ValueAsText(*value);
  return true;
}

// Rows of SYS_AREA joined with their names under filter.
AreaLookup QueryAreas(const std::string& filter, Json::Value* rows) {
  qelQueryDef def;
  def.AddField("SYS_AREA", "AREAID");
  def.AddField("SYS_AREA_LANG", "NAME");
  def.SetFilter(filter + qelInfoAccess::GetInstance()->GetLangID());
  def.AddOrder("SORT", 0);
  Json::Value found(Json::arrayValue);
  const StorageRead<> read = QueryRows(&def, &found);
  if (!read.Ran()) {
    QEL_LOG_DIRECT("Query error");
    // A database without the area tables names no area.
    return read.Missing() ? kNoSuchArea : kAreasFailed;
  }
  *rows = std::move(found);
  return kAreasRead;
}

// An area lookup written as the reply.
int AreaReply(AreaLookup (*lookup)(const std::string&, Json::Value*), const std::string& areaId,
              std::string* reply) {
  Json::Value rows;
  if (lookup(areaId, &rows) != kAreasRead) return 1;
  if (reply != nullptr) *reply = RowsText(rows);
  return 0;
}

}  // namespace

int PageValue(const Json::Value& root, const char* key) {
  int64_t number = 0;
  if (!ValueAsInt64(Member(root, key), &number)) return -1;
  // Worked cases: 25 or "25" gives 25; 0 gives -1; 3000000000 exceeds int and gives -1.
  if (number == 0 || number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
    return -1;
  }
  return static_cast<int>(number);
}

int ParseRequestParams(const std::string& json, const std::string& table, const std::string& key,
                       RequestParams* params, const std::vector<std::string>* extraKeys) {
  Json::Value root;
  ParseRequestText(json, &root);
  return ReadRequestParams(root, table, key, params, extraKeys);
}

bool ParseRequestText(const std::string& json, Json::Value* root) {
  if (ParseGbkJson(json, root)) return true;
  *root = Json::Value();
  return false;
}

int ReadRequestParams(const Json::Value& root, const std::string& table, const std::string& key,
                      RequestParams* params, const std::vector<std::string>* extraKeys) {
  // The scratch lets callers pass a null params; limit and offset become -1 before any early
  // return, so every failure still reports no paging.
  RequestParams scratch;
  RequestParams& out = params != nullptr ? *params : scratch;
  out.limit = -1;
  out.offset = -1;

  if (!root.isObject()) return 1;
  // Paging is read before PARAM is checked, so a root without PARAM still yields its LIMIT and
  // OFFSET alongside the result 1.
  out.limit = PageValue(root, "LIMIT");
  out.offset = PageValue(root, "OFFSET");

  const Json::Value& param = ObjectMember(root, "PARAM");
  if (!param.isObject()) return 1;
  if (extraKeys != nullptr) {
    for (const std::string& extra : *extraKeys) {
      std::string text;
      // A failed read is ignored on purpose: it appends "", keeping values aligned index by index
      // with extraKeys.
      ScalarText(param, extra, &text);
      out.values.push_back(text);
    }
  }
  // Without a table, success needs only an object PARAM; out.value keeps whatever it held.
  if (table.empty()) return 0;

  const Json::Value* tableValue = param.find(table.data(), table.data() + table.size());
  if (tableValue == nullptr || !tableValue->isObject()) return 1;
  std::string value;
  if (!ScalarText(*tableValue, key, &value)) return 1;
  // out.value is assigned only after the key was read, so it is untouched when the key is missing.
  out.value = value;
  return 0;
}

int GetJsonValuesByKeys(const Json::Value& object, const std::vector<std::string>& keys,
                        std::vector<std::string>* out) {
  if (out == nullptr) return 0;
  for (const std::string& key : keys) {
    std::string text;
    ScalarText(object, key, &text);
    out->push_back(text);
  }
  return 0;
}

int JsonObjectToMap(const Json::Value& object, std::map<std::string, std::string>* out) {
  // Cleared before the kind check, so a non-object leaves out empty rather than stale.
  if (out != nullptr) out->clear();
  // Only an object has members; any other kind counts as no object.
  if (!object.isObject()) {
    QEL_LOG_DIRECT("Json is null");
    return 1;
  }
  if (out == nullptr) return 0;
  for (auto it = object.begin(); it != object.end(); ++it) {
    const Json::Value& value = *it;
    // Null, array and object members are skipped, not stored as "".
    if (value.isNull() || value.isArray() || value.isObject()) continue;
    (*out)[it.name()] = ValueAsText(value);
  }
  return 0;
}

AreaLookup SubAreaRows(const std::string& areaId, Json::Value* rows) {
  std::string id = areaId.empty() ? "86" : areaId;
  // The id stands bare inside length(): digits only.
  if (!IsDecimalId(id)) return kNoSuchArea;
  // Example: "" becomes "86", which matches ids starting "86" that are exactly two characters
  // longer, such as a four-character child.
  return QueryAreas("t2.AR_ID = t1.AR_ID AND t1.AREAID LIKE '" + id + "__%'" +
                        " AND length(t1.AREAID) = length(" + id + ") + 2 " + " AND t2.LANGID = ",
                    rows);
}

AreaLookup ParentAreaRows(const std::string& areaId, Json::Value* rows) {
  if (areaId.size() < 4 || !IsDecimalId(areaId)) return kNoSuchArea;
  // Dropping the last two characters gives the parent: "861101" gives "8611", "8611" gives "86".
  std::string parent = areaId.substr(0, areaId.size() - 2);
  return QueryAreas("t2.AR_ID = t1.AR_ID AND t1.AREAID = '" + parent + "' AND t2.LANGID = ", rows);
}

AreaLookup AreaRows(const std::string& areaId, Json::Value* rows) {
  if (areaId.size() < 4 || !IsDecimalId(areaId)) return kNoSuchArea;
  return QueryAreas("t2.AR_ID = t1.AR_ID AND t1.AREAID = '" + areaId + "' AND t2.LANGID = ", rows);
}

int GetSubAreas(const std::string& areaId, std::string* reply) {
  return AreaReply(SubAreaRows, areaId, reply);
}
int GetParentArea(const std::string& areaId, std::string* reply) {
  return AreaReply(ParentAreaRows, areaId, reply);
}
int GetArea(const std::string& areaId, std::string* reply) { return AreaReply(AreaRows, areaId, reply); }

int qelBusinessHelper::CheckResponseData(const std::string& replyText, qelInternetResponseBean* bean,
                                         std::string* /*text*/) {
  static const char kFun[] = "qel::dataspace::qelBusinessHelper::CheckResponseData";
  qelInternetResponseBean scratch;
  // The scratch bean lets callers that need only the result code pass null.
  qelInternetResponseBean& response = bean != nullptr ? *bean : scratch;
  if (!response.ParseResponse(replyText)) {
    QEL_LOG(kFun, "jsonrpc response parse error");
    return 1;
  }
  // A success needs both the success status and at least one result item.
  if (response.IsSuccess() && response.GetResultCount() > 0) return 0;
  QEL_LOG(kFun, "jsonrpc response result error");
  // A success status without any item is no success either.
  if (response.IsSuccess()) return 19999;
  int status = StringToInt(response.GetStatusString());
  // A status text that reads as 0, or does not parse as a number, maps to 19999 so the caller
  // never sees 0 on a failure.
  return status != 0 ? status : 19999;
}

}  // namespace dataspace
}  // namespace qel
