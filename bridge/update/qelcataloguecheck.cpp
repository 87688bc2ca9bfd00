/*
 * Decides whether a downloaded catalogue database can replace the installed one.
 * IsReadableCatalogue runs its checks in a fixed order and stops at the first failure, logging
 * why. It switches the file to a rollback journal and runs SQLite's quick check. It then attaches
 * the file read-only as EXDB to a connection on the main database, matches its schema against
 * CatalogueColumns, and reads the company row. Last, it answers one request of each catalogue list
 * through the invoke modules. StartReadsCompany is the shorter check: only the attach and the
 * company row.
 */
#include "update/qelcataloguecheck.h"

#include <cctype>
#include <cstdio>
#include <set>
#include <vector>

#include "cqelbridge.h"
#include "database/qelquery.h"
#include "database/sqlite/qeldatasourcesqlite.h"
#include "datainterfaceinvoke.h"
#include "logbridge.h"
#include "qel/json.h"
#include "qel/requestcodes.h"

namespace qel {
namespace dataspace {

namespace {

// Function name given to every QEL_LOG line of these checks, so their messages share one origin.
const char kFun[] = "qel::dataspace::CatalogueCheck";

// Ids of the keyed lists: whether they name a row or not, the list's
// queries run.
#define QEL_CHECK_PRODUCT R"("PRODUCT":{"PRODUCT_ID":"10000000001"})"
#define QEL_CHECK_CATEGORY R"("PRODUCT_CATEGORY":{"PRO_CATEGORY_ID":"1000001"})"

// One request of each list the catalogue shows, as the client core sends
// it.
struct CatalogueRead {
  // Request code: request::ModuleOf picks the invoke module and request::MethodOf the method
  // within it.
  int code;
  // JSON request text as the client core sends it; empty for lists that take no parameters.
  const char* request;
};
// Checked in this order by IsReadableCatalogue; the first list that fails ends the check, so later
// lists are not tried.
const CatalogueRead kCatalogueReads[] = {
    {request::kPrimaryModules, ""},
    {request::kSecondaryModules, R"({"PARAM":{"BANNER":{"BANNER_ID":"1"}}})"},
    {request::kCases, ""},
    {request::kCertCategories, ""},
    {request::kAllCertGroups, ""},
    {request::kAboutInfo, ""},
    {request::kCompanyInfo, ""},
    {request::kCompanyCerts, ""},
    {request::kTopCategories, ""},
    {request::kChildCategories, "{\"PARAM\":{" QEL_CHECK_CATEGORY "}}"},
    {request::kCategoryProducts, "{\"PARAM\":{" QEL_CHECK_CATEGORY "},\"LIMIT\":1,\"OFFSET\":0}"},
    {request::kCategoryBrands, "{\"PARAM\":{" QEL_CHECK_CATEGORY "}}"},
    {request::kAllProducts, R"({"LIMIT":1,"OFFSET":0})"},
    {request::kProductCount, ""},
    {request::kProduct, "{\"PARAM\":{" QEL_CHECK_PRODUCT "}}"},
    {request::kSearchProducts, R"({"PARAM":{"FILTER":{"FILTER":"1"}}})"},
    {request::kFavorites, ""},
    {request::kProductDetailHeads, "{\"PARAM\":{" QEL_CHECK_PRODUCT "}}"},
    {request::kProductIntroductions, "{\"PARAM\":{" QEL_CHECK_PRODUCT "}}"},
    {request::kProductPictureGroups, "{\"PARAM\":{" QEL_CHECK_PRODUCT "}}"},
    {request::kProductVideos, "{\"PARAM\":{" QEL_CHECK_PRODUCT "}}"},
    {request::kProductCases, "{\"PARAM\":{" QEL_CHECK_PRODUCT "}}"},
    {request::kProductReports, "{\"PARAM\":{" QEL_CHECK_PRODUCT "}}"},
    {request::kProductCerts, "{\"PARAM\":{" QEL_CHECK_PRODUCT "}}"},
    {request::kProductModels, "{\"PARAM\":{" QEL_CHECK_PRODUCT "}}"},
    {request::kProductParameters, "{\"PARAM\":{" QEL_CHECK_PRODUCT "}}"},
};

#undef QEL_CHECK_PRODUCT
#undef QEL_CHECK_CATEGORY

// Makes the downloaded file a rollback-journal database: the staged copy is
// the client's own, and a catalogue in WAL mode cannot be read from an
// installation the user may not write (SQLite needs its -shm file there).
bool UsesRollbackJournal(const std::string& path) {
  // Journal files left beside the download are removed before opening; std::remove only returns
  // non-zero when there is no such file, so a missing one is no error.
  for (const char* beside : {"-wal", "-shm"}) std::remove((path + beside).c_str());
  qelDatasourceSqlite database(path);
  if (!database.Open()) return false;
  StorageRead<CursorPtr> cursor = RunSql(&database, "PRAGMA journal_mode = DELETE");
  std::string mode;
  // read is false when the statement gave no cursor or the walk failed; with no row, mode stays
  // empty and the comparison below fails.
  const bool read = cursor.Found() && WalkRows(cursor.value.get(), [&](Json::Value& row) {
                                        mode = qel::StringMember(row, "journal_mode");
                                      }).Ran();
  return read && mode == "delete";
}

// Whether SQLite finds the file whole: a file with an intact header and
// damaged pages passes every read that misses those pages.
bool PassesQuickCheck(const std::string& path) {
  qelDatasourceSqlite database(path);
  if (!database.Open()) return false;
  // quick_check returns the single row "ok" for a sound file and one row per problem otherwise.
  StorageRead<CursorPtr> cursor = RunSql(&database, "PRAGMA quick_check");
  if (!cursor.Found()) return false;
  std::vector<std::string> lines;
  const bool read = WalkRows(cursor.value.get(), [&](Json::Value& row) {
                      std::string line;
                      // A row that is not an object with exactly one member adds an empty line, so
                      // it can never pass as "ok".
                      if (row.isObject() && row.size() == 1)
                        line = qel::StringMember(row, row.getMemberNames()[0].c_str());
                      lines.push_back(line);
                    }).Ran();
  // Passes only with exactly one row reading "ok": {"ok","x"} or no rows at all fail.
  return read && lines == std::vector<std::string>{"ok"};
}

// What of CatalogueColumns() the attached catalogue lacks: "TABLE" for a
// table, "TABLE.COLUMN" for a column; false when its schema cannot be read.
bool FindMissingColumns(IQELDatasource* database, std::vector<std::string>* missing) {
  StorageRead<CursorPtr> cursor = RunSql(database,
                                         "SELECT m.name AS TABLE_NAME, c.name AS COLUMN_NAME"
                                         " FROM EXDB.sqlite_master m, pragma_table_info(m.name, 'EXDB') c"
                                         " WHERE m.type IN ('table', 'view')");
  // A query that ran but found no rows leaves present empty, so every table of CatalogueColumns is
  // then reported missing.
  if (!cursor.Ran()) return false;
  std::set<std::string> present;
  // Keys are upper-cased so names match whatever their case: key("Product", "price") gives
  // "PRODUCT.PRICE", and key("Product", "") gives "PRODUCT.", which marks the table itself.
  const auto key = [](std::string table, const std::string& column) {
    table += "." + column;
    for (char& c : table) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return table;
  };
  if (cursor.Found() && !WalkRows(cursor.value.get(), [&](Json::Value& row) {
                           const std::string table = qel::StringMember(row, "TABLE_NAME");
                           // The table key is inserted for each of its columns; the set keeps it
                           // only once.
                           present.insert(key(table, ""));
                           present.insert(key(table, qel::StringMember(row, "COLUMN_NAME")));
                         }).Ran()) {
    return false;
  }
  // A missing table is reported once by its name, and its columns are not listed as well.
  for (const CatalogueTable& table : CatalogueColumns()) {
    if (present.count(key(table.name, "")) == 0) {
      missing->push_back(table.name);
      continue;
    }
    for (const char* column : table.columns) {
      if (present.count(key(table.name, column)) == 0)
        missing->push_back(std::string(table.name) + "." + column);
    }
  }
  return true;
}

// A connection to the main database with the file at path attached as the
// catalogue, as a start attaches it; it writes nothing.
bool OpenAsCatalogue(const std::string& path, qelDatasourceSqlite* database) {
  // The connection is opened on the main database path, and the checked file is attached to it
  // under the same EXDB name the catalogue queries use.
  if (!database->Open() || !database->AttachExDB(path, "EXDB")) {
    QEL_LOG(kFun, "cannot attach the database to check: " + path);
    return false;
  }
  // The check fails if the connection cannot be made read-only, so no later step can change either
  // file.
  return ExecSql(database, "PRAGMA query_only = 1");
}

}  // namespace

// Tables and columns the catalogue list requests read; FindMissingColumns compares the attached
// schema with it. The function-local static is built once, and every call returns the same heap
// vector.
const std::vector<CatalogueTable>& CatalogueColumns() {
  // Never destroyed, as the method tables whose reads it lists.
  static const std::vector<CatalogueTable>& tables = *new std::vector<CatalogueTable>{
      {"ABOUT_QEL", {"HELPURL", "ID", "MAIL", "PASSWORDURL", "QELLOGO", "TEL", "URL"}},
      {"ABOUT_QEL_LANG", {"ID", "LANGID", "NAME"}},
      {"BANNER", {"BANNER_ID", "ISSHOW", "SORT", "TYPE"}},
      {"BANNER_CATEGORY", {"BANNDERCATE_ID", "BANNER_ID", "ISSHOW", "SORT", "STATUS"}},
      {"BANNER_CATEGORY_LANG", {"BANNDERCATE_ID", "CONTENT", "DESC", "LANGID", "NAME", "TIPS"}},
      {"BANNER_LANG", {"BANNER_ID", "ICON", "LANGID", "NAME"}},
      {"BRAND", {"BRAND_ID"}},
      {"BRAND_LANG", {"BRANDDESC", "BRANDNAME", "BRAND_ID", "LANGID"}},
      {"CASE_RESOURCE", {"CASE_ID", "RES_ID", "RES_TYPE"}},
      {"CERTGROUP", {"CERTGROUP_ID", "LASTTIME", "SORT"}},
      {"CERTGROUP_CERTCATEGORY", {"CERTGROUP_ID", "CERT_CATEGORY_ID"}},
      {"CERTGROUP_LANG", {"CERTGROUP_ID", "DESC", "ISSUETIME", "LANGID", "NAME", "ORGANIZATION", "TOPIMG"}},
      {"CERTGROUP_RESOURCE", {"CERTGROUP_ID", "RES_ID"}},
      {"CERT_CATEGORY", {"BEUSE", "CERT_CATEGORY_ID", "SORT"}},
      {"CERT_CATEGORY_LANG", {"CERT_CATEGORY_ID", "DESC", "LANGID", "NAME", "TIPS"}},
      {"COMPANY",
       {"COMPANYHOMEPADPIC", "COMPANYHOMEPHONEPIC", "COMPANYHOMEPIC", "COMPANYLOGOPIC", "COMTEMP", "HOTLINE",
        "ID", "QQ", "QRCODE_IMAGE_RES", "SERIALID", "VIDEOTHUMBNAIL", "VIDEOTHUMBNAILPAD",
        "VIDEOTHUMBNAILPHONE", "VIDEOURL", "VIDEOURLPAD", "VIDEOURLPHONE"}},
      {"COMPANYCERT", {"FATHER_ID", "ID", "IMG", "NAME", "SORT", "STATUS"}},
      {"COMPANY_LANG", {"ID", "LANGID", "NAME", "SITEURL"}},
      {"COM_CASES", {"CASE_ID", "PROD_CASE_STATUS"}},
      {"PARAM_UNIT_LANG", {"LANGID", "NAME", "PARAMUNIT_ID"}},
      {"PICGROUP", {"GROUP_ID"}},
      {"PICGROUP_LANG", {"GROUP_ID", "LANGID", "NAME"}},
      {"PICTURE", {"EXTS", "GROUP_ID", "IMG", "PATH", "RES_ID", "STATUS", "THUMB1", "THUMB2"}},
      {"PICTURE_LANG", {"DESC", "LANGID", "NAME", "RES_ID", "TIPS"}},
      {"PRODUCT",
       {"BRAND_ID", "DESCPTYPE", "LASTTIME", "PICFIRST", "PRICE", "PRICETYPE", "PRODUCT_ID", "SORT", "SSORT",
        "STATUS", "TEMPLATESORT"}},
      {"PRODUCT_CASE", {"CASE_ID", "LASTTIME", "SORT"}},
      {"PRODUCT_CASE_LANG", {"CASE_ID", "DESC", "LANGID", "NAME"}},
      {"PRODUCT_CATEGORY", {"BEUSE", "CANEXTEND", "LEVEL", "PRO_CATEGORY_ID", "SORT"}},
      {"PRODUCT_CATEGORY_LANG", {"ALIAS1", "ALIAS2", "DESC", "LANGID", "NAME", "PRO_CATEGORY_ID", "TIPS"}},
      {"PRODUCT_CLASS", {"PRODUCT_ID", "PRO_CATEGORY_ID"}},
      {"PRODUCT_INTRODUCT", {"PATH", "PRODINTRO_ID", "PRODUCT_ID", "SORT"}},
      {"PRODUCT_INTRODUCT_LANG", {"DESC", "LANGID", "NAME", "PRODINTRO_ID", "TIPS"}},
      {"PRODUCT_LANG", {"DESC", "INTRODUCE", "LANGID", "NAME", "PRICEUNIT", "PRODUCT_ID", "UNIT"}},
      {"PRODUCT_PARAMETER",
       {"ISUSE", "PARAMUNIT_ID", "PARAM_ID", "PARATYPE", "PRODNUM", "PRODUCT_ID", "VALTYPE"}},
      {"PRODUCT_PARAMETER_LANG",
       {"ALIAS1", "ALIAS2", "LANGID", "OPPIC", "PARAMNAME", "PARAM_ID", "SHOWFLAG", "TIPS"}},
      {"PRODUCT_RESOURCE", {"PRODUCT_ID", "RES_ID", "RES_TYPE"}},
      {"PROD_CERTGROUP", {"CERTGROUP_ID", "PRODUCT_ID"}},
      {"PROD_MODELPICS", {"PRODUCT_ID", "RES_ID", "RES_TYPE"}},
      {"PROD_PRODCASE", {"CASE_ID", "PRODUCT_ID"}},
      {"PROD_PRODPARAMS", {"PARAMUNIT_ID", "PARAM_ID", "PRODUCT_ID", "SORT", "VALTYPE", "VALUE"}},
      {"PROD_REPORT", {"PRODUCT_ID", "REPORT_ID", "SORT"}},
      {"PROD_REPORT_LANG", {"DESC", "LANGID", "NAME", "REPORT_ID"}},
      {"PROD_SHOW", {"PRODUCT_ID", "SHOW_WAY"}},
      {"REPORT_RESOURCE", {"PRODUCT_ID", "REPORT_ID", "RES_ID"}},
      {"SYS_AREA", {"AREAID", "AR_ID", "SORT"}},
      {"SYS_AREA_LANG", {"AR_ID", "LANGID", "NAME"}},
      {"TEXT", {"PATH", "RES_ID", "STATUS"}},
      {"TEXT_LANG", {"LANGID", "RES_ID", "TEXT", "TIPS"}},
      {"VIDEO", {"IMG", "PATH", "RES_ID", "STATUS", "THUMB1", "THUMB2"}},
      {"VIDEO_LANG", {"DESC", "LANGID", "NAME", "RES_ID", "TIPS"}},
  };
  return tables;
}

// Attaches path to a connection on mainPath and requires ID, SERIALID and COMTEMP of COMPANY to be
// found. These are the values InitAllData reads at start.
bool StartReadsCompany(const std::string& path, const std::string& mainPath) {
  qelDatasourceSqlite database(mainPath);
  if (!OpenAsCatalogue(path, &database)) return false;
  // ReadsStartCompanyRow fails on the first of the three fields that is not found, including when
  // the read itself fails.
  if (!ReadsStartCompanyRow(&database)) {
    QEL_LOG(kFun, "the company row of the catalogue cannot be read: " + path);
    return false;
  }
  return true;
}

bool IsReadableCatalogue(const std::string& path, const std::string& mainPath) {
  // This step runs first because it rewrites the downloaded file; every later step only reads it.
  if (!UsesRollbackJournal(path)) {
    QEL_LOG(kFun, "downloaded database cannot be given a rollback journal");
    return false;
  }
  // A damaged file is refused here, before any list request could read around its broken pages.
  if (!PassesQuickCheck(path)) {
    QEL_LOG(kFun, "downloaded database is damaged");
    return false;
  }
  // A separate connection from the ones the journal and quick checks opened, set up as a start
  // would attach the catalogue.
  qelDatasourceSqlite database(mainPath);
  if (!OpenAsCatalogue(path, &database)) return false;
  std::vector<std::string> missing;
  if (!FindMissingColumns(&database, &missing)) {
    QEL_LOG(kFun, "downloaded database: its tables cannot be read");
    return false;
  }
  if (!missing.empty()) {
    std::string names;
    for (const std::string& name : missing) names += " " + name;
    QEL_LOG(kFun, "downloaded database lacks what the catalogue requests read:" + names);
    return false;
  }
  // InitAllData starts even with a company value missing and keeps the old one, but a download
  // that lacks any of these values is refused.
  if (!ReadsStartCompanyRow(&database)) {
    QEL_LOG(kFun, "downloaded database: the company row cannot be read");
    return false;
  }
  // The modules read through MainDatasource(): on this thread, the
  // connection to check.
  ScopedMainDatasource scoped(&database);
  // Each request goes through the same invoke path the client core uses, so a list whose query
  // fails against the new schema stops the check.
  for (const CatalogueRead& read : kCatalogueReads) {
    // The module index is the code's module number; a code with no module counts as result 1, a
    // failure.
    Data_interface_invoke* module = GetInvokeModule(static_cast<unsigned>(request::ModuleOf(read.code)));
    std::string reply;
    // Invoke writes its answer into reply; only the result code and whether reply is empty are
    // judged, not the rows.
    const int result =
        module != nullptr ? module->Invoke(request::MethodOf(read.code), read.request, &reply) : 1;
    // Every list answers at least "[]"; a failed read gives a failure code
    // or the empty text.
    if (result != 0 || reply.empty()) {
      QEL_LOG(kFun, "downloaded database: the catalogue list " + std::to_string(read.code) +
                        " cannot be read (" + std::to_string(result) + ")");
      return false;
    }
  }
  return true;
}

}  // namespace dataspace
}  // namespace qel
