// What each call makes of the bridge's replies: result enums, booleans,
// counts, and the caches, which change only on an accepted reply.
#include <gtest/gtest.h>

#include "fakebridge.h"
#include "qelclientcore.h"

namespace {

using namespace qelclientcore;
using qeltest::ErrorReply;
using qeltest::FakeBridge;
using qeltest::Gbk;

// Every test goes through the one instance GetInstance returns, so the caches that a call fills
// are the ones the later lookups in the same test read back.
CQelClientCore& Core() { return *CQelClientCore::GetInstance(); }

// Stands for a bridge call that hands back no reply text at all, which the core treats apart from
// an empty text or "[]".
const std::optional<std::string> kNoReply = std::nullopt;

// Each row gives one bridge result and reply text for all four account calls, plus the enum each
// call must return and the error text all four must write. For example, result 100020 with its
// error reply yields 1, 1, 2, 2 and the reply's own text 密码错误.
TEST(Replies, AccountResultEnums) {
  struct Case {
    int result;
    std::optional<std::string> reply;
    // Expected results of LogIn, SendRegCode, CheckRegCode and DoUserReg, in that order. The last
    // two rows show that a missing reply moves every call to its other-failure value, even when
    // the result is 0.
    int login, sendCode, checkCode, reg;
    const wchar_t* error;
  };
  const Case cases[] = {
      {0, std::string("[]"), 0, 0, 0, 0, L""},
      {100020, ErrorReply(100020, "密码错误"), 1, 1, 2, 2, L"密码错误"},
      {100013, ErrorReply(100013, "无此用户"), 2, 1, 2, 2, L"无此用户"},
      {1, ErrorReply(1, "其他"), 3, 1, 2, 2, L"其他"},
      // A failure reply without a text: the built-in text of the service.
      {19999, std::string("not json"), 3, 1, 2, 2, L"服务未能完成请求，请稍后重试"},
      // No reply text at all: still a text, of the code's kind.
      {100013, kNoReply, 3, 2, 3, 3, L"服务未能完成请求，请稍后重试"},
      {0, kNoReply, 3, 2, 3, 3, L"本地数据无法读取或保存，请稍后重试"},
  };
  // A fresh FakeBridge per row keeps one row's replies and counters out of the next.
  for (const Case& c : cases) {
    FakeBridge bridge;
    // Default answers every code with the same result and reply, so the four calls see identical
    // input.
    bridge.Default(c.result, c.reply);
    std::wstring e1, e2, e3, e4;
    UserRegInfo info;
    EXPECT_EQ(Core().LogIn("u", "p", true, e1), c.login) << c.result;
    EXPECT_EQ(Core().SendRegCode("a", 1, e2), c.sendCode) << c.result;
    EXPECT_EQ(Core().CheckRegCode("1", "a", 1, e3), c.checkCode) << c.result;
    EXPECT_EQ(Core().DoUserReg(info, e4), c.reg) << c.result;
    // All four calls must produce the same error text for the row. The row with result 0 and no
    // reply still gets the local-storage text, never an empty one.
    for (const std::wstring* e : {&e1, &e2, &e3, &e4}) EXPECT_EQ(*e, c.error) << c.result;
    // Each reply the core took from the bridge must have been given back, whatever the outcome.
    EXPECT_EQ(bridge.HandedOut(), bridge.Released());
  }
}

// A failure whose reply has no text gets the built-in text of its code's
// kind: the bridge's own results and a local file's transport codes are the
// local storage's, the other transport codes the network's, the rest the
// service's.
TEST(Replies, BuiltInTextFollowsTheKindOfTheCode) {
  const std::wstring local = L"本地数据无法读取或保存，请稍后重试";
  const std::wstring network = L"网络连接失败，请检查网络后重试";
  const std::wstring service = L"服务未能完成请求，请稍后重试";
  // text refers to one of the three strings above, so each row names its expected kind rather than
  // repeating the literal.
  const struct {
    int code;
    const std::wstring& text;
  } cases[] = {{1, local},      {500004, network}, {500005, local},
               {500008, local}, {500009, network}, {100013, service}};
  for (const auto& c : cases) {
    FakeBridge bridge;
    // An error reply with an empty text forces the built-in text. For example, 500004 must give
    // the network text and 500005 the local one, for both calls below.
    bridge.Default(c.code, ErrorReply(c.code, ""));
    std::wstring loginError, feedError;
    MyFeed feed;
    EXPECT_NE(Core().LogIn("u", "p", true, loginError), LOGIN_OK) << "code: " << c.code;
    EXPECT_FALSE(Core().newFeed(feed, feedError)) << "code: " << c.code;
    EXPECT_EQ(loginError, c.text) << "code: " << c.code;
    EXPECT_EQ(feedError, c.text) << "code: " << c.code;
  }
}

// Each row scripts one reply for one code and runs one call. STATUS "1" counts as needing an
// update whether the reply is an array or a bare object, while a numeric 1 or a failure result
// (19999) gives 0.
TEST(Replies, BooleanAndStatusCalls) {
  struct Case {
    const char* name;
    int code;
    int result;
    std::optional<std::string> reply;
    // A std::function, so rows whose call fills feed, consult or inquire can capture those objects
    // by reference.
    std::function<int()> call;
    int expected;
  };
  // Declared before the table because the row lambdas capture them by reference.
  std::wstring error;
  MyFeed feed;
  MyConsultation consult;
  MyInquire inquire;
  const Case cases[] = {
      {"need update", 0x571, 0, std::string(R"([{"STATUS":"1"}])"),
       [] { return Core().IsDataNeedUpdateSync(); }, 1},
      {"need update bare", 0x571, 0, std::string(R"({"STATUS":"1"})"),
       [] { return Core().IsDataNeedUpdateSync(); }, 1},
      {"no update 2", 0x571, 0, std::string(R"([{"STATUS":"2"}])"),
       [] { return Core().IsDataNeedUpdateSync(); }, 0},
      {"status number", 0x571, 0, std::string(R"([{"STATUS":1}])"),
       [] { return Core().IsDataNeedUpdateSync(); }, 0},
      {"update failed", 0x571, 19999, std::string(R"([{"STATUS":"1"}])"),
       [] { return Core().IsDataNeedUpdateSync(); }, 0},
      {"app 2", 0x572, 0, std::string(R"([{"STATUS":"2"}])"), [] { return Core().IsNeedUpdateApp(); }, 2},
      {"app no reply", 0x572, 0, kNoReply, [] { return Core().IsNeedUpdateApp(); }, 0},
      {"app failure", 0x572, 1, ErrorReply(1, ""), [] { return Core().IsNeedUpdateApp(); }, 0},
      {"data update ok", 0x570, 0, std::string(""), [] { return Core().DoDataUpdate(); }, 1},
      {"data update ok without text", 0x570, 0, kNoReply, [] { return Core().DoDataUpdate(); }, 1},
      {"data update failed", 0x570, 500003, ErrorReply(500003, ""), [] { return Core().DoDataUpdate(); }, 0},
      {"feed ok", 0x550, 0, std::string("[]"), [&] { return Core().newFeed(feed, error); }, 1},
      {"feed failed", 0x550, 100001, ErrorReply(100001, ""), [&] { return Core().newFeed(feed, error); }, 0},
      {"feed no reply", 0x550, 0, kNoReply, [&] { return Core().newFeed(feed, error); }, 0},
      {"consult ok", 0x539, 0, std::string("[]"), [&] { return Core().NewConsult(consult); }, 1},
      {"consult failed", 0x539, 1, ErrorReply(1, ""), [&] { return Core().NewConsult(consult); }, 0},
      {"inquire ok", 0x53a, 0, std::string("[]"), [&] { return Core().NewInquire(inquire, false); }, 1},
      {"inquire no reply", 0x53a, 0, kNoReply, [&] { return Core().NewInquire(inquire, false); }, 0},
      {"in favourites", 0x504, 0, std::string("[]"), [] { return Core().IsProductInFavorite(3); }, 1},
      {"not in favourites", 0x504, 1, ErrorReply(1, ""), [] { return Core().IsProductInFavorite(3); }, 0},
      {"seen ok", 0x522, 0, std::string("[]"), [] { return Core().UpdateProductStatus(3); }, 1},
      {"seen failed", 0x522, 1, kNoReply, [] { return Core().UpdateProductStatus(3); }, 0},
      {"group seen", 0x523, 0, std::string("[]"), [] { return Core().UpdateEntCertGroupStatus(L"1"); }, 1},
      {"group seen without text", 0x523, 0, kNoReply, [] { return Core().UpdateEntCertGroupStatus(L"1"); },
       1},
      {"group seen no text failed", 0x523, 1, kNoReply, [] { return Core().UpdateEntCertGroupStatus(L"1"); },
       0},
      {"group seen failed", 0x523, 19999, ErrorReply(19999, ""),
       [] { return Core().UpdateEntCertGroupStatus(L"1"); }, 0},
      {"consult count", 0x537, 0, std::string(R"([{"COUNT":"12"}])"),
       [] { return Core().GetConsultationCount(1); }, 12},
      {"inquire count failed", 0x538, 1, std::string(R"([{"COUNT":"12"}])"),
       [] { return Core().GetInquireCount(1); }, 0},
      {"group count", 0x013, 0, std::string(R"([{"COUNT":"4"}])"),
       [] { return Core().GetAllEntCertGroupCount(); }, 4},
      {"cert count", 0x200, 0, std::string(R"([{"CERT_ID":"1"},{"ID":"2"}])"),
       [] { return Core().GetAllEntCertCount(); }, 2},
  };
  // The table shows that for DoDataUpdate and group seen, result 0 with no reply is still success,
  // while for newFeed and NewInquire it is failure.
  for (const Case& c : cases) {
    FakeBridge bridge;
    // Script queues this row's reply for the row's code only, so a call that asked another code
    // would not get it.
    bridge.Script(c.code, c.result, c.reply);
    EXPECT_EQ(c.call(), c.expected) << c.name;
    EXPECT_EQ(bridge.HandedOut(), bridge.Released()) << c.name;
  }
}

TEST(Replies, UserExistsAndLoginState) {
  FakeBridge bridge;
  std::wstring error;
  int exist = -5;
  // The three replies are used by the three IsUserExisted calls below, in order.
  bridge.Script(0x554, 0, std::string(R"([{"EXIST":"1"}])"));
  bridge.Script(0x554, 0, std::string(R"([{"EXIST":1}])"));
  bridge.Script(0x554, 100001, ErrorReply(100001, "坏"));
  // An accepted reply with EXIST as the string "1" sets exist to 1.
  EXPECT_TRUE(Core().IsUserExisted("n", 1, "", error, exist));
  EXPECT_EQ(exist, 1);
  exist = 7;
  EXPECT_TRUE(Core().IsUserExisted("n", 1, "", error, exist));
  EXPECT_EQ(exist, 7);  // not a string: left as it was
  // A failure result returns false and copies the reply's text into error.
  EXPECT_FALSE(Core().IsUserExisted("n", 1, "", error, exist));
  EXPECT_EQ(error, L"坏");

  // Only the first reply carries UID, so the first login check is true and the second, whose
  // record has only NAME, is false.
  bridge.Script(0x534, 0, Gbk(R"([{"UID":"u1","NAME":"张三"}])"));
  bridge.Script(0x534, 0, std::string(R"([{"NAME":"x"}])"));
  EXPECT_TRUE(Core().IsUserInTheLogin());
  EXPECT_FALSE(Core().IsUserInTheLogin());
}

// Deleting is true exactly when the bridge deleted, and only then is the
// cached entry dropped.
TEST(Replies, DeletesAreTrueOnSuccessOnly) {
  FakeBridge bridge;
  // Loads consultations 7 and 8 and inquiry -1 into the caches before any delete; the delete
  // checks rely on them being there.
  bridge.Script(0x53b, 0, std::string(R"([{"CONSULT_ID":"7"},{"CONSULT_ID":"8"}])"));
  bridge.Script(0x53c, 0, std::string(R"([{"INQUIRY_ID":"-1"}])"));
  std::vector<MyConsultation> consults;
  std::vector<MyInquire> inquiries;
  Core().GetConsultation(1, consults, 10, 0);
  Core().GetInquire(1, inquiries, 10, 0);
  ASSERT_NE(Core().GetConsultationById(7), nullptr);
  ASSERT_NE(Core().GetInquireById(-1), nullptr);

  // The first delete meets the refusal and the second the accepted reply, in the order the calls
  // are made.
  bridge.Script(0x53d, 100001, ErrorReply(100001, ""));
  bridge.Script(0x53d, 0, std::string("[]"));
  EXPECT_FALSE(Core().DelConsultation(0, 7));
  EXPECT_NE(Core().GetConsultationById(7), nullptr);
  EXPECT_TRUE(Core().DelConsultation(0, 7));
  EXPECT_EQ(Core().GetConsultationById(7), nullptr);
  EXPECT_NE(Core().GetConsultationById(8), nullptr);

  // For a delete, result 0 with no reply text is a failure, so the first DelInquire returns false
  // and keeps -1 cached.
  bridge.Script(0x53e, 0, kNoReply);
  bridge.Script(0x53e, 0, std::string("[]"));
  EXPECT_FALSE(Core().DelInquire(1, -1));
  EXPECT_NE(Core().GetInquireById(-1), nullptr);
  EXPECT_TRUE(Core().DelInquire(1, -1));
  EXPECT_EQ(Core().GetInquireById(-1), nullptr);

  // A failed refresh keeps the cache; an accepted one replaces it.
  bridge.Script(0x53b, 1, ErrorReply(1, ""));
  bridge.Script(0x53b, 0, std::string(R"([{"CONSULT_ID":"9"}])"));
  Core().GetConsultation(1, consults, 10, 0);
  // The refused refresh empties the caller's vector yet leaves consultation 8 in the cache.
  EXPECT_TRUE(consults.empty());
  EXPECT_NE(Core().GetConsultationById(8), nullptr);
  Core().GetConsultation(1, consults, 10, 0);
  EXPECT_EQ(Core().GetConsultationById(8), nullptr);
  EXPECT_NE(Core().GetConsultationById(9), nullptr);

  // The same for inquiries, refreshed through RefreshInquire: a failed or
  // missing reply keeps the cache.
  bridge.Script(0x53c, 0, std::string(R"([{"INQUIRY_ID":"4"}])"));
  Core().GetInquire(1, inquiries, 10, 0);
  ASSERT_NE(Core().GetInquireById(4), nullptr);
  // The three replies meet the three RefreshInquire calls in order: a refusal, no reply, then an
  // accepted list.
  bridge.Script(0x53c, 1, ErrorReply(1, ""));
  bridge.Script(0x53c, 0, kNoReply);
  bridge.Script(0x53c, 0, std::string(R"([{"INQUIRY_ID":"5"}])"));
  Core().RefreshInquire(1, 0);
  EXPECT_NE(Core().GetInquireById(4), nullptr) << "after a failure reply";
  Core().RefreshInquire(1, 0);
  EXPECT_NE(Core().GetInquireById(4), nullptr) << "after no reply";
  Core().RefreshInquire(1, 0);
  EXPECT_EQ(Core().GetInquireById(4), nullptr);
  EXPECT_NE(Core().GetInquireById(5), nullptr);
}

TEST(Replies, ProductCacheChangesOnlyOnAcceptedReplies) {
  FakeBridge bridge;
  // The first reply, an empty list, makes the first lookup return null, so the second lookup asks
  // again and gets the record.
  bridge.Script(0x607, 0, std::string("[]"));
  bridge.Script(0x607, 0, std::string(R"([{"PRODUCT_ID":"5","NAME":"x","FAVORITE":"0","STATUS":"2"}])"));
  EXPECT_EQ(Core().GetProductByID(5), nullptr);  // unknown: no blank entry
  Product* product = Core().GetProductByID(5);
  ASSERT_NE(product, nullptr);
  EXPECT_EQ(product->name, L"x");
  EXPECT_EQ(Core().GetProductByID(5), product);  // from memory
  // Two requests for three lookups: the third lookup was answered from the cache.
  EXPECT_EQ(bridge.Count(), 2u);

  // The list reply also refills the per-id cache: afterwards product 6 is found and 5 reads "z",
  // with no request made.
  bridge.Script(0x606, 0, std::string(R"([{"PRODUCT_ID":"6","NAME":"y"},{"PRODUCT_ID":"5","NAME":"z"}])"));
  const std::vector<Product>* all = Core().GetAllProuducts(-1, 10, 0);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all->size(), 2u);
  bridge.ClearRequests();
  ASSERT_NE(Core().GetProductByID(6), nullptr);
  EXPECT_EQ(Core().GetProductByID(5)->name, L"z");
  EXPECT_EQ(bridge.Count(), 0u);

  // Adding a favourite and marking as seen update the cached records.
  bridge.Script(0x502, 0, std::string("[]"));
  bridge.Script(0x522, 0, std::string("[]"));
  ASSERT_TRUE(Core().AddProductToFavorite(5));
  ASSERT_TRUE(Core().UpdateProductStatus(5));
  EXPECT_EQ(Core().GetProductByID(5)->favorite, 1);
  EXPECT_EQ(Core().GetProductByID(5)->status, 1);
  // all still points at the listed products, and index 1 is product 5, so the favourite change
  // shows in the list as well as in the per-id record.
  EXPECT_EQ((*all)[1].favorite, 1);
  EXPECT_EQ(Core().GetProductByID(6)->favorite, 0);

  bridge.Script(0x501, 0, std::string(R"([{"PRODUCT_ID":"5"}])"));
  // The favourites list here is the single product 5, and all is checked empty after the removal,
  // so all now sees the list this call filled.
  ASSERT_EQ(Core().GetFavoriteProducts(0, 0)->size(), 1u);
  bridge.Script(0x503, 0, std::string("[]"));
  ASSERT_TRUE(Core().RemoveProductFromFavorite(5));
  EXPECT_EQ(Core().GetProductByID(5)->favorite, 0);
  EXPECT_TRUE(all->empty());

  bridge.Script(0x606, 1, ErrorReply(1, ""));
  // A refused list query returns null rather than the earlier vector.
  EXPECT_EQ(Core().GetAllProuducts(-1, 10, 0), nullptr);
}

TEST(Replies, CompanyAndAboutAreAskedAgainAfterAFailure) {
  FakeBridge bridge;
  // Three replies for three lookups: a refusal and an empty list both give null and cache nothing,
  // so each later call asks again.
  bridge.Script(0x101, 19999, ErrorReply(19999, ""));
  bridge.Script(0x101, 0, std::string("[]"));
  bridge.Script(0x101, 0, Gbk(R"([{"ID":"1","NAME":"公司"}])"));
  EXPECT_EQ(Core().GetCompanyInfo(), nullptr);
  EXPECT_EQ(Core().GetCompanyInfo(), nullptr);
  const CompanyInfo* company = Core().GetCompanyInfo();
  ASSERT_NE(company, nullptr);
  EXPECT_EQ(company->name, L"公司");
  EXPECT_EQ(Core().GetCompanyInfo(), company);
  // Three requests for four calls: once a record is cached, no further request is made.
  EXPECT_EQ(bridge.Count(), 3u);

  bridge.ClearRequests();
  // No reply gives a null Json value and caches nothing; the next reply is cached, so the third
  // call makes no request.
  bridge.Script(0x100, 0, kNoReply);
  bridge.Script(0x100, 0, std::string(R"([{"ID":"2","NAME":"q"}])"));
  EXPECT_TRUE(Core().GetQelInfoJs().isNull());
  EXPECT_EQ(Core().GetQelInfoJs()["NAME"].asString(), "q");
  EXPECT_EQ(Core().GetQelInfoJs()["NAME"].asString(), "q");
  EXPECT_EQ(bridge.Count(), 2u);

  // After a refused first call, the accepted reply fills both the Json form and the parsed list,
  // and GetPrimaryModeles reads it without another script.
  bridge.Script(0x000, 1, ErrorReply(1, ""));
  bridge.Script(0x000, 0, std::string(R"([{"BANNER_ID":"1"}])"));
  EXPECT_TRUE(Core().GetPrimaryModulesJs().isNull());
  EXPECT_EQ(Core().GetPrimaryModulesJs().size(), 1u);
  EXPECT_EQ(Core().GetPrimaryModeles()->size(), 1u);
  EXPECT_EQ(Core().GetPrimaryModeles()->front().bannerId, 1);
}

TEST(Replies, SecondaryModulesAndTheirSeenMark) {
  FakeBridge bridge;
  // Module 11 comes from banner 1's reply and module 12 from banner 2's; each call returns only
  // its own banner's modules.
  const std::string module1 = Gbk(R"({"BANNDERCATE_ID":"11","NAME":"誠","STATUS":"2"})");
  bridge.Script(0x001, 0, "[" + module1 + "]");
  bridge.Script(0x001, 0, std::string(R"([{"BANNDERCATE_ID":"12"}])"));
  ASSERT_EQ(Core().GetSecondaryModules(1)->size(), 1u);
  ASSERT_EQ(Core().GetSecondaryModules(2)->size(), 1u);
  ASSERT_NE(Core().GetSecondaryModuleByID(11), nullptr);  // the map keeps the first banner's
  bridge.ClearRequests();
  bridge.Script(0x523, 0, std::string("[]"));
  EXPECT_TRUE(Core().UpdateSecondaryModuleStatus(11));
  EXPECT_EQ(Core().GetSecondaryModuleByID(11)->status, 1);
  // The status update sends the cached module back: its NAME exactly as the reply's GBK bytes held
  // it, and its id as text.
  Json::Value sent = bridge.Last().json;
  EXPECT_EQ(sent["PARAM"]["BANNER_CATEGORY"]["NAME"].asString(), Gbk("誠"));
  EXPECT_EQ(sent["PARAM"]["BANNER_CATEGORY"]["BANNDERCATE_ID"].asString(), "11");
}

TEST(Replies, ProductDetailCaches) {
  FakeBridge bridge;
  // Two rows share TYPE 1. The map holds one head per type, with the later row's count 5, so there
  // are two entries.
  bridge.Script(
      0x430, 0,
      std::string(R"([{"TYPE":"1","COUNT":"2"},{"TYPE":"1","COUNT":"5"},{"TYPE":"4","COUNT":"1"}])"));
  std::map<PRODUCTDETAILHEAD, ProductDetailHead> heads;
  EXPECT_TRUE(Core().GetProductDetailHead(3, heads));
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_EQ(heads[static_cast<PRODUCTDETAILHEAD>(1)].count, 5);

  bridge.Script(0x411, 0, std::string(R"([{"RES_ID":"21","PATH":"a.png"}])"));
  std::vector<ProductPic> pics;
  // With 5 as the second argument the pictures reach the vector but not the per-id cache; with -1,
  // as below, they are cached and PATH gets "./files/" in front.
  Core().GetProuductPics(3, 5, pics);
  EXPECT_EQ(pics.size(), 1u);
  EXPECT_EQ(Core().GetProuductPicById(3, 21), nullptr);
  Core().GetProuductPics(3, -1, pics);
  ASSERT_NE(Core().GetProuductPicById(3, 21), nullptr);
  EXPECT_EQ(Core().GetProuductPicById(3, 21)->path, L"./files/a.png");

  // Three replies for three report queries: product 1, product 2, then a refusal.
  bridge.Script(0x414, 0, std::string(R"([{"REPORT_ID":"4"}])"));
  bridge.Script(0x414, 0, std::string(R"([{"REPORT_ID":"5"}])"));
  bridge.Script(0x414, 1, ErrorReply(1, ""));
  std::vector<ProductReport> reports;
  Core().GetProductReports(1, reports, 10, 0);
  Core().GetProductReports(2, reports, 10, 0);
  // The cache holds only the last product queried, so product 1's report 4 is gone once product 2
  // has been loaded.
  EXPECT_EQ(Core().GetProductReportById(1, 4), nullptr);
  EXPECT_NE(Core().GetProductReportById(2, 5), nullptr);
  Core().GetProductReports(3, reports, 10, 0);
  EXPECT_TRUE(reports.empty());
  EXPECT_NE(Core().GetProductReportById(2, 5), nullptr);  // a failed refresh keeps it
}

TEST(Replies, ParameterValuesAndFilters) {
  FakeBridge bridge;
  std::vector<ProductParameter> params;
  // Even when the query is refused, the list holds two entries with ids -1 and -2.
  bridge.Script(0x422, 1, ErrorReply(1, ""));
  Core().GetProductParametersAll(1, params);
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0].paramId, -1);
  EXPECT_EQ(params[1].paramId, -2);

  // The third row's PRODUCT_ID is a number, not text, so only products 10 and 11 end up in the
  // map.
  bridge.Script(0x423, 0, std::string(R"([{"PRODUCT_ID":"10","PARAM_ID":"1","VALUE":"red"},
                                {"PRODUCT_ID":"11","PARAM_ID":"1","VALUE":"blue"},
                                {"PRODUCT_ID":12,"PARAM_ID":"1","VALUE":"red"}])"));
  bridge.Script(0x421, 0,
                std::string(R"([{"PRODUCT_ID":"10","NAME":"M10"},{"PRODUCT_ID":"11","NAME":"M11"}])"));
  const ProductParameterValueMap* values = Core().GetProductParameterValues(1);
  ASSERT_NE(values, nullptr);
  ASSERT_EQ(values->size(), 2u);
  EXPECT_EQ(values->at(10).at(1).value, L"red");
  // Key UINT64_MAX holds the model name taken from the second reply; UINT64_MAX - 1 is an empty
  // text for product 11.
  EXPECT_EQ(values->at(10).at(UINT64_MAX).value, L"M10");
  EXPECT_EQ(values->at(11).at(UINT64_MAX - 1).value, L"");

  ProductParameterFilter filter;
  // A filter of parameter 1 equal to "red". Only product 10 matches, and product 11, whose value
  // differs, is the one the second call returns.
  filter[1].resize(1);
  filter[1][0].value = L"red";
  std::vector<ProductModel> models;
  Core().GetProductModelsByFilter(1, filter, models);
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0].productId, 10u);
  ProductParameterValueMap differing;
  Core().GetProductParameterValuesByFilter(1, filter, differing);
  ASSERT_EQ(differing.size(), 1u);
  EXPECT_EQ(differing.begin()->first, 11u);

  ProductParameterFilter none;
  // An empty filter selects no models at all, not every model.
  Core().GetProductModelsByFilter(1, none, models);
  EXPECT_TRUE(models.empty());

  bridge.Script(0x423, 0, kNoReply);
  EXPECT_EQ(Core().GetProductParameterValues(1), nullptr);
}

TEST(Replies, CertificateCategoriesLoadTheirGroups) {
  FakeBridge bridge;
  // Each category loaded triggers one group request, as the recorded codes below show: 0x010 then
  // 0x011 twice.
  bridge.Script(0x010, 0,
                std::string(R"([{"CERT_CATEGORY_ID":"1","NEWCERTCOUNT":"1"},{"CERT_CATEGORY_ID":"2"}])"));
  bridge.Script(0x011, 0, std::string(R"([{"CERTGROUP_ID":"g1","STATUS":"2"}])"));
  bridge.Script(0x011, 0, std::string(R"([{"CERTGROUP_ID":"g1"},{"CERTGROUP_ID":"g2"}])"));
  std::vector<EntCertCategory> categories;
  Core().GetEntCertCategorys(categories);
  EXPECT_EQ(categories.size(), 2u);
  EXPECT_EQ(bridge.Codes(), (std::vector<int>{0x010, 0x011, 0x011}));
  std::vector<std::wstring> ofGroup;
  // g1 appears in both categories' replies, so both category ids are listed; an unknown group
  // lists none.
  Core().GetEntCertCatsOfGroup(L"g1", ofGroup);
  EXPECT_EQ(ofGroup, (std::vector<std::wstring>{L"1", L"2"}));
  ofGroup.clear();
  Core().GetEntCertCatsOfGroup(L"none", ofGroup);
  EXPECT_TRUE(ofGroup.empty());
  ASSERT_NE(Core().GetEntCertGroupById(L"g2"), nullptr);

  bridge.Script(0x523, 0, std::string("[]"));
  EXPECT_TRUE(Core().UpdateEntCertGroupStatus(L"g1"));
  EXPECT_EQ(Core().GetEntCertGroupById(L"g1")->status, L"1");

  // The new-certificate count never goes below 0.
  EXPECT_TRUE(Core().UpdateEntCertsStatusByCategory(1));
  EXPECT_TRUE(Core().UpdateEntCertsStatusByCategory(1));
  EXPECT_EQ(Core().GetEntCertCategoryById(1)->newCertCount, 0);

  std::vector<EntCertsGroup> groups;
  bridge.Script(0x012, 0, std::string(R"([{"CERTGROUP_ID":"g3"}])"));
  Core().GetAllEntCertGroup(groups);
  Core().GetAllEntCertGroup(groups);
  EXPECT_EQ(groups.size(), 2u);  // appended, not replaced

  // RES_ID "x" is not a number and becomes 0 rather than being dropped; the later refused call for
  // g2 leaves picture 7 cached.
  bridge.Script(0x014, 0, std::string(R"([{"RES_ID":"7"},{"RES_ID":"x"}])"));
  bridge.Script(0x014, 1, ErrorReply(1, ""));
  std::vector<EntCertPic> pics;
  Core().GetEntCertByGroup(L"g1", pics);
  ASSERT_EQ(pics.size(), 2u);
  EXPECT_EQ(pics[1].resId, 0);
  Core().GetEntCertByGroup(L"g2", pics);
  EXPECT_NE(Core().GetEntCertPicById(L"7"), nullptr);  // a failed call keeps the pictures
}

TEST(Replies, CompanyCertificatesAndCases) {
  FakeBridge bridge;
  bridge.Script(0x200, 0,
                std::string(R"([{"CERT_ID":"3","CERT_CATEGORY_ID":"1"},{"ID":"4","FATHER_ID":"1"}])"));
  // CERT_ID and ID both serve as the certificate's id, so both rows are kept and 4 can be looked
  // up.
  const std::vector<EntCert>* certs = Core().GetAllEntCerts();
  ASSERT_NE(certs, nullptr);
  ASSERT_EQ(certs->size(), 2u);
  EXPECT_NE(Core().GetEntCertByID(4), nullptr);
  EXPECT_EQ(Core().GetAllEntCerts(), certs);
  EXPECT_EQ(bridge.Count(), 1u);
  // Returns false and sends nothing: the request count stays at 1.
  EXPECT_FALSE(Core().UpdateEntCertStatus(3));
  EXPECT_EQ(bridge.Count(), 1u);

  bridge.Script(0x201, 0, std::string(R"([{"ID":"5"},{"ID":"6"},{"ID":"7"}])"));
  std::vector<EntCert> page;
  // Page size 2 from offset 1 over ids 5, 6, 7 gives 6 and 7.
  Core().GetEntCertsByCategory(1, page, 2, 1);
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].certId, 6);

  bridge.Script(0x009, 0, std::string(R"([{"CASE_ID":"8","STATUS":"2"}])"));
  ASSERT_EQ(Core().GetEntCases()->size(), 1u);
  // Case 9 is not in the cache, so the call fails; no reply was scripted for it.
  EXPECT_FALSE(Core().UpdateEntCaseStatus(9));
  bridge.Script(0x523, 0, std::string("[]"));
  EXPECT_TRUE(Core().UpdateEntCaseStatus(8));
  EXPECT_EQ(Core().GetEntCaseById(8)->status, 1);
  EXPECT_EQ(Core().GetEntCases()->front().status, 1);
  EXPECT_EQ(bridge.Last().json["PARAM"]["PRODUCT_CASE"]["CASE_ID"].asString(), "8");
}

TEST(Replies, ApplicationUpdateListSkipsRefusedNames) {
  FakeBridge bridge;
  bridge.Script(0x573, 0, std::string(R"([{"url":"http://h/","filePath":"a.bin","fileName":"a.bin"},
                                {"url":"http://h/","filePath":"b","fileName":"../b"},
                                {"url":"http://h/","filePath":"c","fileName":"/sub/c.dll"}])"));
  std::vector<AppUpdateFiles> files;
  Core().GetUpdateAppList(files);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].url, "http://h/a.bin");
  // This overload's first argument plays no part in the result, and it appends to files, taking it
  // from 2 entries to 4.
  Core().GetUpdateAppList("ignored", files);
  EXPECT_EQ(files.size(), 4u);
}

}  // namespace
