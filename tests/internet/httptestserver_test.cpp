// The loopback test server's own promises that later tests build on:
// JSON-RPC scripting by interfaceUrl and method, recording, upload replies
// and a shutdown that ends stalled answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <json/json.h>

#include "httptestserver.h"
#include "qel/json.h"
#include "qelhttpjsonrequest.h"
#include "testsupport.h"

namespace {

using qel::internet::qelHttpJsonRequest;
using qeltest::HttpTestServer;

// Builds one request item with a fixed param, so each test varies only the interfaceUrl and method
// pair that the server's scripts are keyed on.
Json::Value RequestObject(const std::string& interfaceUrl, const std::string& method) {
  Json::Value request(Json::objectValue);
  request["interfaceUrl"] = interfaceUrl;
  request["method"] = method;
  request["param"]["name"] = "u1";
  return request;
}

// Nests the items as AnswerRpc expects: the base object is written to a string and placed as the
// first element of params, so the server parses twice. The id "4711" is echoed back in the reply.
std::string Envelope(const Json::Value& requests) {
  Json::Value base(Json::objectValue);
  base["companyID"] = Json::Int64(1001);
  base["templateID"] = "7";
  base["parameter"] = requests;
  base["sign"] = "r5k2w8m3p";
  Json::Value envelope(Json::objectValue);
  envelope["jsonrpc"] = "2.0";
  envelope["method"] = "requestMethods";
  envelope["id"] = "4711";
  envelope["params"].append(qel::WriteCompact(base));
  return qel::WriteCompact(envelope);
}

// Uses EXPECT, so a bad text does not stop the test: it goes on with a null value and the failure
// shows the text.
Json::Value Parse(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(qel::ParseJson(text, &value)) << text;
  return value;
}

// Only login is scripted here, so saveProdFav must fall back to the server's default item.
TEST(HttpTestServerTest, RepliesItemByItemAsScripted) {
  HttpTestServer server;
  Json::Value user(Json::objectValue);
  user["userId"] = "7";
  server.ScriptRpc("PassportService.json", "login", "100000", user);
  Json::Value requests(Json::arrayValue);
  requests.append(RequestObject("PassportService.json", "login"));
  requests.append(RequestObject("FavService.json", "saveProdFav"));

  qelHttpJsonRequest http;
  Json::Value reply = Parse(http.Invoke(server.RpcUrl(), Envelope(requests)));
  EXPECT_EQ(qel::StringMember(reply, "id"), "4711");
  const Json::Value& result = qel::ObjectMember(reply, "result");
  // No reply is queued, so the overall status is the default the server fills in.
  EXPECT_EQ(qel::StringMember(result, "status"), "100000");
  const Json::Value& items = qel::ArrayMember(result, "result");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(qel::StringMember(items[0], "status"), "100000");
  EXPECT_EQ(qel::StringMember(qel::ObjectMember(items[0], "result"), "userId"), "7");
  EXPECT_EQ(qel::StringMember(items[1], "status"), "19999") << "an item nobody scripted";

  // One POST gives one recorded call that carries both items.
  auto calls = server.RpcCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].path, HttpTestServer::kRpcPath);
  EXPECT_EQ(qel::StringMember(calls[0].envelope, "method"), "requestMethods");
  // companyID was written as a number, and the test expects TextMember to give it back as the text
  // "1001".
  EXPECT_EQ(qel::TextMember(calls[0].base, "companyID"), "1001");
  ASSERT_EQ(calls[0].requests.size(), 2u);
  EXPECT_EQ(qel::StringMember(calls[0].requests[1], "method"), "saveProdFav");
}

// A raw script on any item in a call replaces the whole reply with its exact status and body.
TEST(HttpTestServerTest, RawScriptsAndBadEnvelopes) {
  HttpTestServer server;
  server.ScriptRpcRaw("FavService.json", "saveProdFav", 200, "{\"result\":{\"status\":\"100020\"}}");
  Json::Value requests(Json::arrayValue);
  requests.append(RequestObject("PassportService.json", "login"));
  requests.append(RequestObject("FavService.json", "saveProdFav"));

  qelHttpJsonRequest http;
  // The raw body comes back verbatim, even though login comes first and has no raw script.
  EXPECT_EQ(http.Invoke(server.RpcUrl(), Envelope(requests)), "{\"result\":{\"status\":\"100020\"}}");
  // The first body is not JSON. In the second, params holds a string that is not a JSON object.
  // Each gets the plain-text 400 reply.
  EXPECT_EQ(http.Invoke(server.RpcUrl(), "not json"), "bad envelope\n");
  EXPECT_EQ(http.Invoke(server.RpcUrl(), "{\"params\":[\"{broken\"]}"), "bad envelope\n");
  // After clearing, the same request gets the default reply again.
  server.ClearRpcScripts();
  Json::Value reply = Parse(http.Invoke(server.RpcUrl(), Envelope(requests)));
  EXPECT_EQ(qel::StringMember(qel::ObjectMember(reply, "result"), "status"), "100000");

  // Only the two envelopes that parsed became RPC calls, but all four POSTs were recorded as
  // requests.
  EXPECT_EQ(server.RpcCalls().size(), 2u);
  EXPECT_EQ(server.CountRequests("POST", HttpTestServer::kRpcPath), 4u);
  // A path with no file, redirect or RPC entry is expected to give the HTML 404 page.
  EXPECT_NE(http.Invoke(server.Url("/nothing/here"), "").find("404 Not Found"), std::string::npos);
  // ClearRequests empties both the request records and the RPC calls.
  server.ClearRequests();
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_TRUE(server.RpcCalls().empty());
}

// Without SetUploadReply the server numbers each upload, so the second reply names upload/2.dat.
TEST(HttpTestServerTest, DefaultUploadReplyCountsUploads) {
  HttpTestServer server;
  qeltest::WriteFile("a.txt", "abc");
  qelHttpJsonRequest http;
  // This first upload only moves the server's upload counter to 1.
  http.UploadFile(server.Url("/servlet/UpLoadServer?"), "", "a.txt");
  Json::Value reply = Parse(http.UploadFile(server.Url("/servlet/UpLoadServer?"), "", "a.txt"));
  const Json::Value& item = qel::Element(qel::ArrayMember(qel::ObjectMember(reply, "result"), "result"), 0);
  EXPECT_EQ(qel::StringMember(qel::ObjectMember(item, "result"), "value1"), "upload/2.dat");
  EXPECT_EQ(server.Uploads().size(), 2u);
}

TEST(HttpTestServerTest, ShutdownEndsStalledAnswers) {
  // Larger than the socket buffers: the client blocks in sending.
  qeltest::WriteFile("large.bin", std::string(16 * 1024 * 1024, 'u'));
  // Covers a GET whose answer never starts and an upload that is never read. Only the shutdown may
  // end either one.
  for (bool upload : {false, true}) {
    auto server = std::make_unique<HttpTestServer>();
    qeltest::ServedFile stall;
    // With kStallHeaders the server reads the request, sends nothing and waits for the client to
    // close or the server to stop.
    stall.get = qeltest::FileFault::kStallHeaders;
    server->AddFile("/stall", stall);
    // This fault applies to every PUT, whatever its path, so the upload to /stall stalls as well.
    server->SetUploadFault(qeltest::UploadFault::kStallBeforeBody);
    std::string url = server->Url("/stall");

    std::string reply;
    std::thread client([&] {
      qelHttpJsonRequest http;  // default time-outs: only the shutdown ends it
      reply = upload ? http.UploadFile(url, "", "large.bin") : http.Invoke(url, "");
    });
    // The server records each request before it stalls, so this returns once the server is holding
    // the connection.
    EXPECT_TRUE(server->WaitForRequests(1)) << "upload: " << upload;
    // Destroying the server runs Stop, which shuts down the open connection. Without that, the
    // join below would never return.
    server.reset();
    client.join();
    // The test expects the same reply from the client in both cases.
    EXPECT_EQ(reply, "{\"jsonrpc\":\"2.0\",\"result\":{\"result\":\"\",\"status\":\"500003\"}}")
        << "upload: " << upload;
  }
}

// A hook may capture what its test owns: replacing it returns only once no
// request runs it any more, so the test may then let its captures go.
TEST(HttpTestServerTest, ReplacingAHookWaitsForTheRequestsThatRunIt) {
  // Runs once through the RPC hook and once through the file hook.
  for (bool file : {false, true}) {
    HttpTestServer server;
    server.AddFile("/a.bin", "abc");
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, released = false;
    // Signals that it has been entered, then blocks until the test releases it. This keeps the
    // request parked inside the hook.
    auto hook = [&] {
      std::unique_lock<std::mutex> lock(mutex);
      entered = true;
      changed.notify_all();
      changed.wait(lock, [&] { return released; });
    };
    if (file) {
      server.SetFileHook([&](const qeltest::HttpRequestRecord&) { hook(); });
    } else {
      server.SetRpcHook([&](const qeltest::RpcCall&) { hook(); });
    }
    std::thread client([&] {
      qelHttpJsonRequest http;
      file ? http.Invoke(server.Url("/a.bin"), "")
           : http.Invoke(server.RpcUrl(), Envelope(Json::Value(Json::arrayValue)));
    });
    {
      std::unique_lock<std::mutex> lock(mutex);
      // Waits up to 30 s for the client's request to reach the hook.
      ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return entered; }))
          << "file: " << file;
    }
    // Atomic, because the replacer thread writes it while this thread reads it.
    std::atomic<bool> replaced{false};
    // Runs on its own thread, because the replacement is expected to block until the hook returns.
    std::thread replacer([&] {
      if (file) {
        server.SetFileHook(nullptr);
      } else {
        server.SetRpcHook(nullptr);
      }
      replaced = true;
    });
    // Passes at once when the replacement is sound; a replacement that does
    // not wait returns within this time on any machine but a stalled one.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(replaced) << "file: " << file << ": replaced while a request still ran the hook";
    {
      // Set under the mutex so that the hook's wait predicate sees the change.
      std::lock_guard<std::mutex> lock(mutex);
      released = true;
    }
    changed.notify_all();
    // The replacer can finish only after the hook has returned and the worker has dropped its
    // copy.
    replacer.join();
    client.join();
    EXPECT_TRUE(replaced) << "file: " << file;
  }
}

}  // namespace
