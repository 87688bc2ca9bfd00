// The look-ups a request makes for each row it lists (a brand name, a
// favourite flag, a case's resource types, a certificate group's picture,
// unit names, an inquiry's areas) and the counts it answers: when one of
// their reads fails (a damaged page, another process's lock past the
// wait), the request gives its failure form, never the row with the value
// left as "none". Each read is failed through the modules' own datasource
// (failingreads.h), so that it fails wherever SQLite would read the table.
#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <tuple>

#include "bridgetest.h"
#include "cqelbridge.h"
#include "failingreads.h"
#include "qel/json.h"
#include "qelbridge.h"
#include "testsupport.h"

namespace {

using qeltest::Call;
using qeltest::FailAt;
using qeltest::Reply;

const char kProduct[] = "10010010001";

// One product of one category with a model, a brand, a display mode, a
// picture, a parameter with a unit and its value; a company case with a
// picture; a certificate category whose group has a cover picture and a
// picture of its own; areas. Locally the product is seen and a favourite,
// and the user's inquiry about it names an area.
const char kCatalogue[] =
    "INSERT INTO COMPANY(ID, SERIALID, COMTEMP) VALUES('1001', 'S77', 'T5');"
    "INSERT INTO PRODUCT_CATEGORY VALUES('1001001', 1, 1, 1, 1);"
    "INSERT INTO PRODUCT_CATEGORY_LANG VALUES('1001001', 3, 'A', '', '', '', '');"
    "INSERT INTO PRODUCT(PRODUCT_ID, PICFIRST, BRAND_ID, TEMPLATESORT, LASTTIME)"
    " VALUES('10010010001', 'p.png', '3', 1, 100), ('100100100010001', '', '3', 1, 100);"
    "INSERT INTO PRODUCT_LANG VALUES('10010010001', 3, 'P1', '', '', '', 'intro'),"
    " ('100100100010001', 3, 'M1', '', '', '', '');"
    "INSERT INTO PRODUCT_CLASS VALUES('10010010001', '1001001');"
    "INSERT INTO PROD_SHOW VALUES('10010010001', 2);"
    "INSERT INTO BRAND VALUES('3');"
    "INSERT INTO BRAND_LANG VALUES('3', 3, 'B3', '');"
    "INSERT INTO PRODUCT_RESOURCE VALUES('10010010001', 'pic1', 1);"
    "INSERT INTO PICTURE(RES_ID, PATH, STATUS) VALUES('pic1', 'p/1.jpg', 1);"
    "INSERT INTO PICTURE_LANG(RES_ID, LANGID, NAME) VALUES('pic1', 3, 'pic');"
    "INSERT INTO PRODUCT_PARAMETER(PARAM_ID, PRODUCT_ID, PARAMUNIT_ID) VALUES('pa1', '10010010001', 'u1');"
    "INSERT INTO PRODUCT_PARAMETER_LANG(PARAM_ID, LANGID, PARAMNAME) VALUES('pa1', 3, 'Width');"
    "INSERT INTO PARAM_UNIT_LANG(PARAMUNIT_ID, LANGID, NAME) VALUES('u1', 3, 'mm');"
    "INSERT INTO PROD_PRODPARAMS(PRODUCT_ID, PARAM_ID, PARAMUNIT_ID, VALUE) VALUES('10010010001', 'pa1', "
    "'u1',"
    " '20');"
    "INSERT INTO PRODUCT_CASE VALUES('c1', 1, 10);"
    "INSERT INTO PRODUCT_CASE_LANG(CASE_ID, LANGID, NAME) VALUES('c1', 3, 'Case');"
    "INSERT INTO PROD_PRODCASE VALUES('10010010001', 'c1');"
    "INSERT INTO COM_CASES VALUES('c1', 1);"
    "INSERT INTO CASE_RESOURCE(CASE_ID, RES_ID, RES_TYPE) VALUES('c1', 'pic1', 1);"
    "INSERT INTO CERT_CATEGORY VALUES('k', 1, 1);"
    "INSERT INTO CERT_CATEGORY_LANG(CERT_CATEGORY_ID, LANGID, NAME) VALUES('k', 3, 'K');"
    "INSERT INTO CERTGROUP VALUES('g1', 1, 10);"
    "INSERT INTO CERTGROUP_LANG(CERTGROUP_ID, LANGID, NAME, TOPIMG) VALUES('g1', 3, 'G', 'pic1');"
    "INSERT INTO CERTGROUP_CERTCATEGORY VALUES('g1', 'k');"
    "INSERT INTO CERTGROUP_RESOURCE VALUES('g1', 'pic1');"
    "INSERT INTO PROD_CERTGROUP VALUES('10010010001', 'g1');"
    "INSERT INTO SYS_AREA(AR_ID, AREAID, SORT) VALUES('a1', '8601', 1), ('a2', '860101', 1);"
    "INSERT INTO SYS_AREA_LANG(AR_ID, LANGID, NAME) VALUES('a1', 3, 'Province'), ('a2', 3, 'City');";
const char kLocalState[] =
    "INSERT INTO PRODUCT_EXTEND VALUES('10010010001', 200);"
    "INSERT INTO FAVORITES(PRODUCT_ID) VALUES('10010010001');"
    "INSERT INTO CASE_EXTEND VALUES('c1', 5);"
    "INSERT INTO CERTGROUP_EXTEND VALUES('g1', 5);"
    "INSERT INTO USERINFO(UID, USERID) VALUES('u1', 'bob');"
    "INSERT INTO PROD_INQUIRY(INQUIRY_ID, PRODUCT_ID, CONTENT, AREAR, USERID)"
    " VALUES(3, '10010010001', 'how much', '860101', 'u1');";

std::string Request(const std::string& table, const std::string& key, const std::string& value) {
  return "{\"PARAM\":{\"" + table + "\":{\"" + key + "\":\"" + value + "\"}}}";
}
std::string ProductRequest() { return Request("PRODUCT", "PRODUCT_ID", kProduct); }
std::string CategoryRequest() { return Request("PRODUCT_CATEGORY", "PRO_CATEGORY_ID", "1001001"); }

// A table to drop before the start, so that a list reads row by row.
struct Drop {
  bool mainDatabase;
  const char* table;  // "" for none
};
constexpr Drop kNoDrop{false, ""};
constexpr Drop kNoFavourites{true, "FAVORITES"};
constexpr Drop kNoShowModes{false, "PROD_SHOW"};

// A request, the table whose reads fail, and the request's failure form:
// result 0 with the empty reply (the catalogue lists) or 1 with the error
// reply. answer is a text the reply holds when the read succeeds: the
// value the look-up supplies ("" when the reply shows none).
struct Lookup {
  const char* name;
  int code;
  std::string request;
  const char* failingTable;
  Drop drop;
  int failResult;
  const char* answer;
};

const Lookup kLookups[] = {
    {"ProductBrandName", 0x604, CategoryRequest(), "BRAND_LANG", kNoDrop, 0, "\"BRANDNAME\" : \"B3\""},
    {"ProductBrandNameRowByRow", 0x604, CategoryRequest(), "BRAND_LANG", kNoFavourites, 0,
     "\"BRANDNAME\" : \"B3\""},
    {"ProductFavouriteFlag", 0x606, "", "FAVORITES", kNoDrop, 0, "\"FAVORITE\" : \"1\""},
    {"ProductFavouriteFlagRowByRow", 0x606, "", "FAVORITES", kNoShowModes, 0, "\"FAVORITE\" : \"1\""},
    {"ProductShowWayRowByRow", 0x607, ProductRequest(), "PROD_SHOW", kNoFavourites, 0, "\"SHOWWAY\" : \"2\""},
    {"ProductSeenFlagRowByRow", 0x607, ProductRequest(), "PRODUCT_EXTEND", kNoFavourites, 0,
     "\"STATUS\" : \"1\""},
    {"CategoryNewProductCount", 0x601, "", "PRODUCT_EXTEND", kNoDrop, 0, "\"NEWPRODUCTCOUNT\" : \"0\""},
    {"ProductCount", 0x609, "", "PRODUCT", kNoDrop, 0, "\"COUNT\" : \"1\""},
    {"CompanyCaseResourceTypes", 0x009, "", "CASE_RESOURCE", kNoDrop, 0, "\"RES_TYPES\" : [ 1 ]"},
    {"CompanyCaseNewFlag", 0x009, "", "CASE_EXTEND", kNoDrop, 0, "\"STATUS\" : \"2\""},
    {"CertCategoryGroupCount", 0x010, "", "CERTGROUP_CERTCATEGORY", kNoDrop, 0, "\"CERTCOUNT\" : \"1\""},
    {"CertGroupPicture", 0x012, "", "PICTURE", kNoDrop, 0, "\"TOPIMG\" : \"p/1.jpg\""},
    {"CertGroupNewFlag", 0x012, "", "CERTGROUP_EXTEND", kNoDrop, 0, "\"STATUS\" : \"2\""},
    {"CertGroupCount", 0x013, "", "CERTGROUP", kNoDrop, 0, "\"COUNT\" : \"1\""},
    {"CertGroupPictures", 0x014, Request("CERTGROUP", "CERTGROUP_ID", "g1"), "CERTGROUP_RESOURCE", kNoDrop, 0,
     "\"PATH\" : \"p/1.jpg\""},
    {"ProductCaseResourceTypes", 0x409, ProductRequest(), "CASE_RESOURCE", kNoDrop, 1,
     "\"RES_TYPE\" : \"[1]\""},
    {"ProductCaseSeenFlag", 0x409, ProductRequest(), "CASE_EXTEND", kNoDrop, 1, "\"STATUS\" : \"1\""},
    {"ProductCertificatePictures", 0x416, ProductRequest(), "CERTGROUP_RESOURCE", kNoDrop, 1,
     "\"PATH\" : \"p/1.jpg\""},
    {"ParameterUnitNames", 0x422, ProductRequest(), "PARAM_UNIT_LANG", kNoDrop, 1, "\"UNIT_NAME\" : \"mm\""},
    {"ParameterValueUnitNames", 0x423, ProductRequest(), "PARAM_UNIT_LANG", kNoDrop, 1,
     "\"VALUE\" : \"20(mm)\""},
    {"ModelCount", 0x425, ProductRequest(), "PRODUCT", kNoDrop, 1, "\"COUNT\" : \"1\""},
    {"DetailHeadModelCount", 0x430, ProductRequest(), "PRODUCT", kNoDrop, 1, ""},
    {"InquiryAreas", 0x53c, ProductRequest(), "SYS_AREA", kNoDrop, 1, "\"NAME\" : \"City\""},
    {"MarkProductSeenItemTime", 0x522, ProductRequest(), "PRODUCT", kNoDrop, 1, ""},
};

void ExpectFailureForm(const Lookup& c, const Reply& reply) {
  EXPECT_EQ(reply.result, c.failResult) << reply.text;
  if (c.failResult == 0) {
    EXPECT_EQ(reply.text, "");
  } else {
    EXPECT_EQ(qel::StringMember(qeltest::Parse(reply.text), "ERRORCODE"), std::to_string(c.failResult))
        << reply.text;
  }
}

// The sample without the dropped tables, started, with the user logged in.
class LookupInstallationTest : public ::testing::Test {
 protected:
  void Start(std::initializer_list<Drop> drops) {
    install_.Ex(kCatalogue);
    install_.Main(kLocalState);
    for (const Drop& drop : drops) {
      if (drop.table[0] == '\0') continue;
      const std::string sql = std::string("DROP TABLE ") + drop.table + ";";
      drop.mainDatabase ? install_.Main(sql) : install_.Ex(sql);
    }
    ASSERT_EQ(InitQelbridge(260, install_.StartupJson().c_str()), 0);
    qel::dataspace::cqelbridge::GetInstance()->SetCurrentUID("u1");
  }

  qeltest::Installation install_;
};

class FailedLookupTest : public LookupInstallationTest,
                         public ::testing::WithParamInterface<std::tuple<Lookup, FailAt>> {};

// The request answers with the look-up's value; with the table's reads
// failing it gives its failure form (the read was asked for, and failed);
// once they succeed again it answers again.
TEST_P(FailedLookupTest, GivesTheFailureFormNeverTheRowWithoutTheValue) {
  const Lookup& c = std::get<0>(GetParam());
  ASSERT_NO_FATAL_FAILURE(Start({c.drop}));

  const Reply intact = Call(c.code, c.request);
  ASSERT_EQ(intact.result, 0) << intact.text;
  EXPECT_NE(intact.text.find(c.answer), std::string::npos) << "the sample does not reach the look-up:\n"
                                                           << intact.text;
  {
    qeltest::ScopedFailingReads failing(c.failingTable, std::get<1>(GetParam()));
    ExpectFailureForm(c, Call(c.code, c.request));
    EXPECT_GT(failing.Failures(), 0) << "no read of " << c.failingTable;
  }
  EXPECT_EQ(Call(c.code, c.request).result, 0);
}

std::string LookupName(const ::testing::TestParamInfo<std::tuple<Lookup, FailAt>>& info) {
  return std::string(std::get<0>(info.param).name) +
         (std::get<1>(info.param) == FailAt::kPrepare ? "AtPrepare" : "AtStep");
}
void PrintTo(const Lookup& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(Requests, FailedLookupTest,
                         ::testing::Combine(::testing::ValuesIn(kLookups),
                                            ::testing::Values(FailAt::kPrepare, FailAt::kStep)),
                         LookupName);

// A database without the area tables names no area: the inquiries are
// listed with empty areas, as for an area id that names none.
TEST_F(LookupInstallationTest, InquiriesWithoutTheAreaTablesListEmptyAreas) {
  ASSERT_NO_FATAL_FAILURE(Start({{false, "SYS_AREA"}}));
  const Reply reply = Call(0x53c, ProductRequest());
  ASSERT_EQ(reply.result, 0) << reply.text;
  const Json::Value row = qel::Element(qeltest::Parse(reply.text), 0);
  EXPECT_EQ(qel::StringMember(row, "CONTENT"), "how much") << reply.text;
  for (const char* member : {"AREACOUNTRY", "AREACITY", "AREAPROVINCE"}) {
    EXPECT_TRUE(row[member].isObject() && row[member].empty()) << member << ": " << reply.text;
  }
}

// A count whose failure form is the error reply, on a database that lacks
// the counted table: no count, so the error reply, never result 0 with an
// empty text.
TEST_F(LookupInstallationTest, CountOfAMissingTableGivesTheErrorReply) {
  const struct {
    const char* name;
    int code;
    Drop drop;
  } cases[] = {
      {"introduction count", 0x402, {false, "PRODUCT_INTRODUCT"}},
      {"model count", 0x425, {false, "PRODUCT"}},
      {"consultation count", 0x537, {true, "PROD_CONSULT"}},
      {"inquiry count", 0x538, {true, "PROD_INQUIRY"}},
  };
  // The requests read nothing of the other tables dropped.
  ASSERT_NO_FATAL_FAILURE(Start({cases[0].drop, cases[1].drop, cases[2].drop, cases[3].drop}));
  for (const auto& c : cases) {
    const Reply reply = Call(c.code, ProductRequest());
    EXPECT_EQ(reply.result, 1) << c.name << ": " << reply.text;
    EXPECT_EQ(qel::StringMember(qeltest::Parse(reply.text), "ERRORCODE"), "1")
        << c.name << ": " << reply.text;
  }
}

}  // namespace
