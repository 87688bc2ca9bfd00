// The catalogue check's list of what the client reads of a catalogue, held
// against what the modules read: every request of every catalogue module,
// run over the sample installation with SQLite reporting each column read.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bridgetest.h"
#include "qelbridge.h"
#include "testsupport.h"
#include "update/qelcataloguecheck.h"

namespace {

namespace fs = std::filesystem;
using Column = std::pair<std::string, std::string>;  // table, column ("" for the table alone)

std::mutex g_readsMutex;
std::set<Column> g_reads;

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// Every read of the attached catalogue, on every connection of the process.
int RecordRead(void*, int action, const char* table, const char* column, const char* database, const char*) {
  if (action == SQLITE_READ && table != nullptr && database != nullptr && Upper(database) == "EXDB") {
    std::lock_guard<std::mutex> lock(g_readsMutex);
    g_reads.emplace(Upper(table), Upper(column != nullptr ? column : ""));
  }
  return SQLITE_OK;
}

int WatchConnection(sqlite3* db, const char**, const sqlite3_api_routines*) {
  sqlite3_set_authorizer(db, &RecordRead, nullptr);
  return SQLITE_OK;
}

// The sample installation (data/sample), with company certificates.
void BuildSample(const qeltest::Installation& install) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(std::string(QEL_SOURCE_DIR) + "/data/sample"))
    files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    const std::string sql = qeltest::ReadFile(file.string());
    if (file.string().find(".qel_exdata.sql") != std::string::npos) {
      install.Ex(sql);
    } else {
      install.Main(sql);
    }
  }
  install.Ex(
      "INSERT INTO COMPANYCERT (ID, FATHER_ID, NAME, IMG, STATUS, SORT) VALUES"
      "('501', '', 'c', 'cert/501.png', 1, 1), ('502', '501', 'd', 'cert/502.png', 1, 2);");
}

// Values of one column of the sample's catalogue.
std::vector<std::string> Ids(const qeltest::Installation& install, const std::string& sql) {
  std::vector<std::string> ids = install.QueryEx(sql);
  return ids.empty() ? std::vector<std::string>{"1"} : ids;
}

TEST(CatalogueCheckTest, ListsEveryColumnThatARequestOfTheCatalogueReads) {
  sqlite3_auto_extension(reinterpret_cast<void (*)()>(&WatchConnection));
  qeltest::Installation install;
  BuildSample(install);

  // Every key a request names, with every value the sample holds for it.
  const std::vector<std::pair<std::string, std::vector<std::string>>> keys = {
      {"\"PRODUCT\":{\"PRODUCT_ID\"", Ids(install, "SELECT PRODUCT_ID FROM PRODUCT")},
      {"\"PRODUCT_CATEGORY\":{\"PRO_CATEGORY_ID\"",
       Ids(install, "SELECT PRO_CATEGORY_ID FROM PRODUCT_CATEGORY")},
      {"\"BANNER\":{\"BANNER_ID\"", Ids(install, "SELECT BANNER_ID FROM BANNER")},
      {"\"PRODUCT_CASE\":{\"CASE_ID\"", Ids(install, "SELECT CASE_ID FROM PRODUCT_CASE")},
      {"\"SYS_AREA\":{\"AREAID\"", Ids(install, "SELECT AREAID FROM SYS_AREA")},
      {"\"CERT_CATEGORY\":{\"CERT_CATEGORY_ID\"", Ids(install, "SELECT CERT_CATEGORY_ID FROM CERT_CATEGORY")},
      {"\"CERTGROUP\":{\"CERTGROUP_ID\"", Ids(install, "SELECT CERTGROUP_ID FROM CERTGROUP")},
      {"\"BRAND\":{\"BRAND_ID\"", Ids(install, "SELECT BRAND_ID FROM BRAND")},
      {"\"COMPANYCERT\":{\"ID\"", Ids(install, "SELECT ID FROM COMPANYCERT")},
      {"\"FILTER\":{\"FILTER\"", {"1", "a"}},
      {"\"PICTURE_GROUP_ID\"", Ids(install, "SELECT GROUP_ID FROM PICGROUP")},
      {"\"PRODUCT_CASE_RES_TYPE\"", Ids(install, "SELECT RES_TYPE FROM PRODUCT_CASE_RES_TYPE")},
  };
  size_t rounds = 0;
  for (const auto& key : keys) rounds = std::max(rounds, key.second.size());
  std::vector<std::string> requests = {"", "{}", "{\"PARAM\":{}}"};
  for (size_t round = 0; round < rounds; ++round) {
    std::string param;
    for (const auto& key : keys) {
      const std::string& id = key.second[round % key.second.size()];
      const bool nested = key.first.find('{') != std::string::npos;
      param += (param.empty() ? "" : ",") + key.first + ":\"" + id + "\"" + (nested ? "}" : "");
    }
    requests.push_back("{\"PARAM\":{" + param + "},\"LIMIT\":50,\"OFFSET\":0}");
  }
  // The product-levels module (3) reads a layout of its own; the update
  // requests read no catalogue.
  for (int platform : {260, 513, 514}) {
    ASSERT_EQ(InitQelbridge(platform, install.StartupJson().c_str()), 0);
    for (int module : {0, 1, 2, 4, 5, 6}) {
      for (int method = 0; method < 256; ++method) {
        const int code = (module << 8) | method;
        if (code >= 0x570 && code <= 0x573) continue;
        for (const std::string& request : requests) qeltest::Call(code, request);
      }
    }
  }
  sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&WatchConnection));

  std::set<Column> listed;
  for (const qel::dataspace::CatalogueTable& table : qel::dataspace::CatalogueColumns()) {
    listed.emplace(table.name, "");
    for (const char* column : table.columns) listed.emplace(table.name, column);
  }
  std::lock_guard<std::mutex> lock(g_readsMutex);
  for (const Column& read : g_reads) {
    EXPECT_EQ(listed.count(read), 1u) << "a request reads " << read.first << "." << read.second
                                      << ", which the check does not ask of a package";
  }
  // Nor does the check refuse a package for a column no request reads.
  for (const Column& column : listed) {
    if (column.second.empty()) continue;
    EXPECT_EQ(g_reads.count(column), 1u) << column.first << "." << column.second;
  }
}

}  // namespace
