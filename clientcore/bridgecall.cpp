/*
 * Implements the header's calling helpers. Call picks the installed invoker, or else the library's
 * Invoke and DeleteJsonStr, and holds the reply text in a ReplyText so it is released once. It
 * turns every outcome, including a thrown exception, into a Reply. RequestBuilder writes the
 * request text, and FirstElement and ReadCountOrStatus read values from replies.
 */
#include "bridgecall.h"

#include <atomic>
#include <exception>

#include "qel/json.h"
#include "qel/text.h"
#include "qelbridge.h"

namespace qelclientcore {
namespace detail {

namespace {

class LibraryInvoker : public BridgeInvoker {
 public:
  int Invoke(int code, const char* request, char** reply) override { return ::Invoke(code, request, reply); }
  void Release(char** reply) override { ::DeleteJsonStr(reply); }
};

LibraryInvoker& Library() {
  // Never destroyed: the threads may still call while statics go away.
  static LibraryInvoker* library = new LibraryInvoker;
  return *library;
}

// Null means Library() serves the calls; an invoker set here stays owned by whoever installed it.
std::atomic<BridgeInvoker*> g_invoker{nullptr};
std::atomic<bool> g_blocked{false};
std::atomic<bool> g_opened{false};

}  // namespace

BridgeInvoker* SetBridgeInvoker(BridgeInvoker* invoker) { return g_invoker.exchange(invoker); }

BridgeInvoker& CurrentInvoker() {
  BridgeInvoker* invoker = g_invoker.load();
  return invoker != nullptr ? *invoker : Library();
}

void BlockBridgeCalls() { g_blocked.store(true); }
bool BridgeCallsBlocked() { return g_blocked.load(); }
void OpenBridgeCalls() { g_opened.store(true); }

void ReplyText::Reset() {
  if (text_ != nullptr) {
    invoker_->Release(&text_);
    text_ = nullptr;
  }
}

RequestBuilder& RequestBuilder::Param(const char* key, Json::Value value) {
  // params_ starts null, so Text() writes "PARAM": null until the first Param call makes it an
  // object.
  if (!params_.isObject()) params_ = Json::Value(Json::objectValue);
  params_[key] = std::move(value);
  return *this;
}

RequestBuilder& RequestBuilder::Root(const char* key, Json::Value value) {
  root_[key] = std::move(value);
  return *this;
}

std::string RequestBuilder::Text() const {
  Json::Value request = root_;
  request["PARAM"] = params_;
  return qel::WriteStyled(request);
}

Json::Value IdObject(const char* key, const std::string& value) {
  Json::Value object(Json::objectValue);
  object[key] = value;
  return object;
}

std::string U64Text(uint64_t value) { return std::to_string(value); }
std::string IntText(int value) { return std::to_string(value); }

bool Reply::Parse(Json::Value* root) const { return qel::ParseGbkJson(text, root); }

Json::Value Reply::Root() const {
  Json::Value root;
  if (!Ok() || !Parse(&root)) return Json::Value();
  return root;
}

Reply Call(qel::request::Code code, const std::string& request) {
  Reply reply;
  if (BridgeCallsBlocked()) return reply;
  try {
    // An installed invoker counts as a started bridge, so tests reach it before OpenBridgeCalls
    // has run.
    if (g_invoker.load() == nullptr && !g_opened.load()) return reply;
    BridgeInvoker& invoker = CurrentInvoker();
    ReplyText text(&invoker);
    // Set before Invoke so that an exception thrown inside it still reports that the bridge was
    // asked.
    reply.reached = true;
    reply.result = invoker.Invoke(code, request.c_str(), text.Out());
    if (text.Has()) {
      reply.hasReply = true;
      // Copied here because ReplyText releases the bridge's buffer when it leaves scope.
      reply.text = text.Get();
    }
  } catch (const std::exception&) {
    // Keeps only the reached flag; result, hasReply and text go back to their defaults.
    const bool reached = reply.reached;
    reply = Reply();
    reply.reached = reached;
  }
  return reply;
}

const Json::Value& FirstElement(const Json::Value& root) {
  if (root.isObject()) return root;
  return qel::Element(root, 0);
}

int ReadCountOrStatus(const Json::Value& root, const char* key, int fallback) {
  const Json::Value& first = FirstElement(root);
  std::string text;
  int value = 0;
  // Both {"COUNT":"7"} and [{"COUNT":"7"}] give 7; a non-object element or text with no integer
  // gives fallback.
  if (first.isObject() && qel::ReadString(first, key, &text) &&
      qel::ScanInteger(text, &value) != qel::IntegerScan::kNone)
    return value;
  return fallback;
}

}  // namespace detail
}  // namespace qelclientcore
