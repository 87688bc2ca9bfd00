// Plain-socket HTTP/1.1 server: every byte of an answer, faulty ones
// included, is written here, so a test controls exactly what the client
// sees (a library server would fix up ranges and refuse odd uploads).
#include "httptestserver.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "qel/json.h"
#include "qel/text.h"

namespace qeltest {

namespace {

// Limit on header bytes read before the blank line. Past it, ReadHead gives up on the connection
// without an answer.
constexpr size_t kMaxHeaderBytes = 64 * 1024;
// Largest piece handed to one send call. For example, a 16 MiB body goes out in at least four
// calls.
constexpr size_t kSendChunk = 4 * 1024 * 1024;

// Any code not listed gets the phrase "Status", so a scripted unusual code still produces a
// well-formed status line.
const char* ReasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 416:
      return "Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    default:
      return "Status";
  }
}

// Body for every refusal. The title joins code and phrase, for example "404 Not Found", which
// tests search the reply for.
std::string HtmlPage(int status) {
  std::string title = std::to_string(status) + " " + ReasonPhrase(status);
  return "<!DOCTYPE html>\n<html><head><title>" + title + "</title></head><body><h1>" + title +
         "</h1><p>The test server refused this request.</p></body></html>\n";
}

// Loops over partial sends and retries on EINTR. Any other error, such as a peer that has gone,
// returns false. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t sent = ::send(fd, data, std::min(size, kSendChunk), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

std::string Lower(std::string text) { return qel::ToLower(std::move(text)); }

// Trims spaces and tabs only. Text made only of those gives an empty string.
std::string TrimSpaces(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::string();
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

// "bytes=N-" or "bytes=N-M"; false for anything else (multiple ranges too).
bool ParseRange(const std::string& value, size_t* start, size_t* end, bool* hasEnd) {
  std::string v = TrimSpaces(value);
  if (v.compare(0, 6, "bytes=") != 0) return false;
  v = v.substr(6);
  size_t dash = v.find('-');
  // dash == 0 rejects suffix ranges such as "bytes=-5", and a comma rejects lists of ranges.
  if (dash == std::string::npos || dash == 0 || v.find(',') != std::string::npos) return false;
  std::string first = v.substr(0, dash), second = v.substr(dash + 1);
  // The end may be empty, which means the range is open to the end of the file.
  if (!qel::IsDecimalId(first) || (!second.empty() && !qel::IsDecimalId(second))) return false;
  *start = static_cast<size_t>(qel::StringToUInt64(first));
  *hasEnd = !second.empty();
  *end = *hasEnd ? static_cast<size_t>(qel::StringToUInt64(second)) : 0;
  // "bytes=10-20" gives start 10, end 20 and true. "bytes=20-10" gives false, which AnswerFile
  // answers with 416.
  return !*hasEnd || *end >= *start;
}

}  // namespace

// Matches names without regard to case. When a header repeats, the first one wins. An absent
// header gives an empty string, so use HasHeader to tell absent from empty.
std::string HttpRequestRecord::Header(const std::string& name) const {
  for (const auto& header : headers) {
    if (qel::EqualsNoCase(header.first, name)) return header.second;
  }
  return std::string();
}

bool HttpRequestRecord::HasHeader(const std::string& name) const {
  for (const auto& header : headers) {
    if (qel::EqualsNoCase(header.first, name)) return true;
  }
  return false;
}

// Holds everything shared by the test thread, the accept thread and one worker thread per
// connection. The maps, lists and flags are guarded by mutex. The descriptors are set up in Start
// before any thread runs and closed in Stop after all threads are joined.
struct HttpTestServer::Impl {
  struct RawScript {
    int status;
    std::string body;
    std::string contentType;
  };

  int listenFd = -1;
  // Bound to loopback but never listened on, so a connection to refusedPort is refused.
  int refusedFd = -1;
  // Stop writes one byte to the wake pipe, and nothing ever reads it. This keeps wakeRead
  // readable, so every poll loop that watches it returns.
  int wakeRead = -1;
  int wakeWrite = -1;
  int port = 0;
  int refusedPort = 0;
  std::thread acceptThread;

  mutable std::mutex mutex;
  mutable std::condition_variable recorded;  // a request joined records
  // Shared pointers: a worker keeps the content it is serving even if AddFile or RemoveFile
  // replaces the entry meanwhile.
  std::map<std::string, std::shared_ptr<const ServedFile>> files;
  struct Redirect {
    int status = 0;
    std::string location;
    std::string method;  // "" every method
    std::string etag;    // "" none
  };
  // Keyed by the exact path, query excluded.
  std::map<std::string, Redirect> redirects;
  // Keyed by the (interfaceUrl, method) pair. Each value is a whole item object with status and
  // result.
  std::map<std::pair<std::string, std::string>, Json::Value> items;
  std::map<std::pair<std::string, std::string>, RawScript> rawScripts;
  struct QueuedReply {
    Json::Value items;
    std::string status;
  };
  // Each RPC call takes the front entry, first in first out. A queued entry outranks both items
  // and raw scripts.
  std::deque<QueuedReply> queuedReplies;
  // Shared with the worker that runs it: ReplaceHook waits until no worker
  // holds the hook it replaces, so a hook never outlives what it captured.
  std::shared_ptr<const std::function<void(const RpcCall&)>> rpcHook;
  std::shared_ptr<const std::function<void(const HttpRequestRecord&)>> fileHook;
  std::condition_variable hookDone;  // a worker let go of its hook
  // Every request that Serve recorded, in the order recorded. A request whose head or body could
  // not be read is missing from it.
  std::vector<HttpRequestRecord> records;
  std::vector<RpcCall> rpcCalls;
  // While this is false, AnswerUpload ignores uploadBody and builds a numbered default reply.
  bool uploadReplySet = false;
  int uploadStatus = 200;
  // Shared, so that a large reply is not copied for every answer.
  std::shared_ptr<const std::string> uploadBody = std::make_shared<const std::string>();
  // Counts answered PUTs, including ones stalled after the body. The default reply uses it as its
  // number.
  int uploadCount = 0;
  UploadFault uploadFault = UploadFault::kNone;
  // One thread per connection; finished ones are joined at the next accept.
  std::map<uint64_t, std::thread> workers;
  // Ids that Serve appends as its last step. AcceptLoop or Stop joins these threads.
  std::vector<uint64_t> finishedWorkers;
  uint64_t nextWorker = 0;
  std::set<int> openConnections;  // descriptors whose worker still runs
  // Set first in Stop, so that AcceptLoop closes any connection accepted after that instead of
  // serving it.
  bool stopping = false;

  void Start();
  void Stop();
  void AcceptLoop();
  void Serve(int fd, uint64_t worker);
  void Record(const HttpRequestRecord& request);
  bool ReadHead(int fd, HttpRequestRecord* request, std::string* rest) const;
  bool ReadBody(int fd, HttpRequestRecord* request, std::string rest) const;
  void Answer(int fd, const HttpRequestRecord& request);
  void AnswerFile(int fd, const HttpRequestRecord& request, const ServedFile& file);
  void AnswerRpc(int fd, const HttpRequestRecord& request);
  void AnswerUpload(int fd);
  template <typename Arg>
  void ReplaceHook(std::shared_ptr<const std::function<void(const Arg&)>>* slot,
                   std::function<void(const Arg&)> hook);
  template <typename Arg>
  void RunHook(std::shared_ptr<const std::function<void(const Arg&)>> hook, const Arg& arg);
  void WaitForClientOrStop(int fd) const;
  void WaitForStop(int fd) const;
  void SendResponse(int fd, int status, const std::string& contentType, const std::string& body,
                    const std::vector<std::string>& extraHeaders = {}, bool withLength = true) const;
};

template <typename Arg>
void HttpTestServer::Impl::ReplaceHook(std::shared_ptr<const std::function<void(const Arg&)>>* slot,
                                       std::function<void(const Arg&)> hook) {
  // Declared before the lock so it is destroyed after the lock is let go. The old hook's captures
  // therefore die outside the mutex.
  std::shared_ptr<const std::function<void(const Arg&)>> old;  // goes once the lock is let go
  std::unique_lock<std::mutex> lock(mutex);
  old = std::move(*slot);
  if (hook) *slot = std::make_shared<const std::function<void(const Arg&)>>(std::move(hook));
  // A count of 1 means only this local copy is left. Workers copy the slot under the mutex and
  // release their copy under it too, so once the slot is swapped the count can only fall.
  hookDone.wait(lock, [&] { return !old || old.use_count() == 1; });
}

// The worker's copy goes under the mutex, so that ReplaceHook sees the count drop.
template <typename Arg>
void HttpTestServer::Impl::RunHook(std::shared_ptr<const std::function<void(const Arg&)>> hook,
                                   const Arg& arg) {
  if (!hook) return;
  (*hook)(arg);
  {
    std::lock_guard<std::mutex> lock(mutex);
    hook.reset();
  }
  hookDone.notify_all();
}

void HttpTestServer::Impl::Start() {
  int pipeFds[2];
  // The pipe is created first, so a Stop called after a later failure still has its descriptors to
  // close.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("test server: pipe failed");
  wakeRead = pipeFds[0];
  wakeWrite = pipeFds[1];

  // Port 0 lets the kernel pick a free port, which getsockname then reads back.
  auto bindLoopback = [](int* port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("test server: socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ::close(fd);
      throw std::runtime_error("test server: bind failed");
    }
    *port = ntohs(addr.sin_port);
    return fd;
  };
  listenFd = bindLoopback(&port);
  // Only the main socket listens, with a backlog of 64.
  if (::listen(listenFd, 64) != 0) throw std::runtime_error("test server: listen failed");
  refusedFd = bindLoopback(&refusedPort);
  // Started last: every descriptor the loop polls already exists.
  acceptThread = std::thread([this] { AcceptLoop(); });
}

// The order matters. The flag stops new workers, the wake byte ends the accept loop, and its join
// means no new thread can start. Open connections are shut down, then workers are joined, and only
// then are descriptors closed.
void HttpTestServer::Impl::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
  }
  if (wakeWrite >= 0) {
    char byte = 1;
    // Retries only on EINTR. The pipe holds far more than one byte, so the write does not block.
    while (::write(wakeWrite, &byte, 1) < 0 && errno == EINTR) {
    }
  }
  if (acceptThread.joinable()) acceptThread.join();
  std::vector<std::thread> toJoin;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Wakes workers blocked in send or recv; each closes its own descriptor.
    for (int fd : openConnections) ::shutdown(fd, SHUT_RDWR);
    // The threads are moved out and joined after the lock is let go, because each worker takes the
    // mutex as its last step.
    for (auto& worker : workers) toJoin.push_back(std::move(worker.second));
    workers.clear();
  }
  for (auto& worker : toJoin) worker.join();
  // -1 marks a descriptor closed, so Stop after a failed Start skips the ones never opened.
  for (int* fd : {&listenFd, &refusedFd, &wakeRead, &wakeWrite}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

void HttpTestServer::Impl::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
    // Blocks with no time-out. Only a new connection, the wake byte or a poll error ends the wait.
    int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Any event on the pipe ends the loop, even when a connection is waiting as well.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::vector<std::thread> done;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Checked under the same mutex that Stop sets the flag under, so no worker starts once Stop
      // has begun.
      if (stopping) {
        ::close(fd);
        return;
      }
      // Reaps the workers that have finished. Their threads are joined after the lock is let go,
      // so a join never waits while the mutex is held.
      for (uint64_t id : finishedWorkers) {
        done.push_back(std::move(workers[id]));
        workers.erase(id);
      }
      finishedWorkers.clear();
      openConnections.insert(fd);
      uint64_t id = nextWorker++;
      // The thread is created under the lock, so Stop's move of workers sees every thread that
      // started.
      workers.emplace(id, std::thread([this, fd, id] { Serve(fd, id); }));
    }
    for (auto& worker : done) worker.join();
  }
}

// Serves one request per connection, since every answer sends Connection: close. A head or body
// that cannot be read gets no answer and no record.
void HttpTestServer::Impl::Serve(int fd, uint64_t worker) {
  HttpRequestRecord request;
  std::string rest;
  if (ReadHead(fd, &request, &rest)) {
    bool stallBeforeBody = false;
    // The upload fault is read under the mutex, and only for PUT.
    if (request.method == "PUT") {
      std::lock_guard<std::mutex> lock(mutex);
      stallBeforeBody = uploadFault == UploadFault::kStallBeforeBody;
    }
    if (stallBeforeBody) {
      // Reads nothing more, so that the client's sending blocks.
      Record(request);
      WaitForStop(fd);
    } else if (Lower(request.Header("Transfer-Encoding")).find("chunked") != std::string::npos) {
      Record(request);
      SendResponse(fd, 501, "text/html", HtmlPage(501));
    } else if (ReadBody(fd, &request, std::move(rest))) {
      Record(request);
      Answer(fd, request);
    }
  }
  // Half-close and let the client read to the end before the descriptor goes,
  // so that no reset cuts off an answer.
  ::shutdown(fd, SHUT_WR);
  char scratch[4096];
  // Drains for at most 20 rounds of 50 ms, about 1 s. It stops at end of file, at an error or
  // after 50 ms of quiet.
  for (int rounds = 0; rounds < 20; ++rounds) {
    pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) break;
    if (::recv(fd, scratch, sizeof scratch, 0) <= 0) break;
  }
  // The descriptor is removed and closed under the mutex, so Stop never shuts down a number that
  // is already closed or reused.
  std::lock_guard<std::mutex> lock(mutex);
  openConnections.erase(fd);
  ::close(fd);
  // Joined later by AcceptLoop or Stop, never by the thread itself.
  finishedWorkers.push_back(worker);
}

void HttpTestServer::Impl::Record(const HttpRequestRecord& request) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    records.push_back(request);
  }
  // Wakes WaitForRequests. The notify happens after the lock is let go.
  recorded.notify_all();
}

// Reads until the blank line and returns any bytes past it, the start of the body, in rest. The
// limit is checked before each recv, so the data may pass 64 KiB by up to one buffer before the
// read fails.
bool HttpTestServer::Impl::ReadHead(int fd, HttpRequestRecord* request, std::string* rest) const {
  std::string data;
  char buffer[16384];
  size_t headerEnd;
  while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
    if (data.size() > kMaxHeaderBytes) return false;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.append(buffer, static_cast<size_t>(n));
  }
  std::string head = data.substr(0, headerEnd);
  *rest = data.substr(headerEnd + 4);

  size_t lineEnd = head.find("\r\n");
  std::string requestLine = head.substr(0, lineEnd);
  // Splitting on the first and last space turns "GET /a?x=1 HTTP/1.1" into method GET, target
  // "/a?x=1", path "/a" and query "x=1".
  size_t sp1 = requestLine.find(' ');
  size_t sp2 = requestLine.rfind(' ');
  // A request line with no space, or only one, is refused.
  if (sp1 == std::string::npos || sp2 == sp1) return false;
  request->method = requestLine.substr(0, sp1);
  request->target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
  size_t question = request->target.find('?');
  request->path = request->target.substr(0, question);
  request->query = question == std::string::npos ? std::string() : request->target.substr(question + 1);

  // A head with no CRLF is the request line alone, with no headers.
  size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
  while (pos < head.size()) {
    size_t next = head.find("\r\n", pos);
    if (next == std::string::npos) next = head.size();
    std::string line = head.substr(pos, next - pos);
    size_t colon = line.find(':');
    // Lines without a colon are skipped. Header order and repeats are kept.
    if (colon != std::string::npos) {
      request->headers.emplace_back(TrimSpaces(line.substr(0, colon)), TrimSpaces(line.substr(colon + 1)));
    }
    pos = next + 2;
  }
  return true;
}

bool HttpTestServer::Impl::ReadBody(int fd, HttpRequestRecord* request, std::string rest) const {
  // The 100 Continue reply goes out before the body is read, as a client that asks for it may wait
  // to be told before sending.
  if (Lower(request->Header("Expect")) == "100-continue") {
    static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
    if (!SendAll(fd, kContinue, sizeof kContinue - 1)) return false;
  }
  char buffer[16384];
  uint64_t length = qel::StringToUInt64(request->Header("Content-Length"));
  while (rest.size() < length) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    // End of file before Content-Length bytes have arrived fails the read, so the request gets no
    // answer and no record.
    if (n <= 0) return false;
    rest.append(buffer, static_cast<size_t>(n));
  }
  // Bytes past the announced length are dropped. With Content-Length 3 and "abcX" received, the
  // body is "abc".
  rest.resize(static_cast<size_t>(length));
  request->body = std::move(rest);
  return true;
}

// Every answer closes the connection. With withLength false, no Content-Length is sent and the
// client must read until the close. The body is sent only if the head went out whole.
void HttpTestServer::Impl::SendResponse(int fd, int status, const std::string& contentType,
                                        const std::string& body, const std::vector<std::string>& extraHeaders,
                                        bool withLength) const {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) + "\r\n";
  head += "Content-Type: " + contentType + "\r\n";
  if (withLength) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  for (const auto& header : extraHeaders) head += header + "\r\n";
  head += "Connection: close\r\n\r\n";
  if (SendAll(fd, head.data(), head.size())) SendAll(fd, body.data(), body.size());
}

// Reads and throws away whatever the client sends. Returns when the client closes, on a socket
// error, or when the wake byte arrives.
void HttpTestServer::Impl::WaitForClientOrStop(int fd) const {
  char scratch[4096];
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
    int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents != 0 && ::recv(fd, scratch, sizeof scratch, 0) <= 0) return;
  }
}

void HttpTestServer::Impl::WaitForStop(int fd) const {
  for (;;) {
    // No POLLIN on fd: what the client sends stays unread. A reset still ends the wait.
    pollfd fds[2] = {{fd, 0, 0}, {wakeRead, POLLIN, 0}};
    int ready = ::poll(fds, 2, -1);
    // Any result other than an interrupted poll ends the wait.
    if (ready < 0 && errno == EINTR) continue;
    return;
  }
}

// Takes a snapshot under the lock and does all work outside it. The order is: redirect, then PUT
// upload, then file, then POST RPC, then 404. A PUT to a file's path therefore uploads, and the
// file hook runs only for file answers.
void HttpTestServer::Impl::Answer(int fd, const HttpRequestRecord& request) {
  std::shared_ptr<const ServedFile> file;
  Redirect redirect;
  std::shared_ptr<const std::function<void(const HttpRequestRecord&)>> hook;
  {
    std::lock_guard<std::mutex> lock(mutex);
    hook = fileHook;
    auto found = files.find(request.path);
    if (found != files.end()) file = found->second;
    auto moved = redirects.find(request.path);
    // A redirect with a method set applies only to requests using that method. An empty method
    // applies to all.
    if (moved != redirects.end() && (moved->second.method.empty() || moved->second.method == request.method))
      redirect = moved->second;
  }
  if (redirect.status != 0) {
    std::vector<std::string> headers = {"Location: " + redirect.location};
    if (!redirect.etag.empty()) headers.push_back("ETag: " + redirect.etag);
    SendResponse(fd, redirect.status, "text/html", HtmlPage(redirect.status), headers);
  } else if (request.method == "PUT") {
    AnswerUpload(fd);
  } else if (file) {
    RunHook(std::move(hook), request);
    AnswerFile(fd, request, *file);
  } else if (request.method == "POST") {
    AnswerRpc(fd, request);
  } else {
    SendResponse(fd, 404, "text/html", HtmlPage(404));
  }
}

// HEAD uses the file's head fault and every other method uses its get fault. The first three
// faults answer early and send nothing else.
void HttpTestServer::Impl::AnswerFile(int fd, const HttpRequestRecord& request, const ServedFile& file) {
  const bool head = request.method == "HEAD";
  const FileFault fault = head ? file.head : file.get;
  const std::string& content = file.content;
  const size_t size = content.size();

  switch (fault) {
    case FileFault::kNotFound:
      SendResponse(fd, 404, "text/html", HtmlPage(404));
      return;
    case FileFault::kServerErrorHtml:
      SendResponse(fd, 500, "text/html", HtmlPage(500));
      return;
    case FileFault::kStallHeaders:
      // Sends no header at all, so the client waits until it gives up or Stop shuts the
      // connection.
      WaitForClientOrStop(fd);
      return;
    default:
      break;
  }

  int status = 200;
  size_t first = 0;
  size_t count = size;
  std::string contentRange;
  size_t rangeStart = 0, rangeEnd = 0;
  bool hasEnd = false;
  const std::string rangeHeader = request.Header("Range");
  // If-Range: a strong ETag or the exact Last-Modified of this file, else
  // the whole file.
  bool rangeAllowed = true;
  // With ignoreIfRange, the check is skipped and a range is always honoured. A weak tag such as
  // W/"x" never matches the ETag.
  if (request.HasHeader("If-Range") && !file.ignoreIfRange) {
    const std::string ifRange = request.Header("If-Range");
    const bool weak = ifRange.compare(0, 2, "W/") == 0;
    rangeAllowed = (!weak && !file.etag.empty() && ifRange == file.etag) ||
                   (!file.lastModified.empty() && ifRange == file.lastModified);
  }
  // A range is ignored on HEAD, when If-Range fails, or under kIgnoreRange. In those cases the
  // whole file goes out with 200.
  if (!head && !rangeHeader.empty() && rangeAllowed && fault != FileFault::kIgnoreRange) {
    bool parsed = ParseRange(rangeHeader, &rangeStart, &rangeEnd, &hasEnd);
    if (!parsed || fault == FileFault::kRangeNotSatisfiable || rangeStart >= size) {
      std::string body = HtmlPage(416);
      SendResponse(fd, 416, "text/html", body, {"Content-Range: bytes */" + std::to_string(size)});
      return;
    }
    // Serves from wrongRangeStart, clamped into 0..size-1, to the end of the file, whatever start
    // was asked for. With size 10 and wrongRangeStart 20, the start is 9.
    if (fault == FileFault::kWrongRangeStart) {
      rangeStart = static_cast<size_t>(
          std::min<int64_t>(std::max<int64_t>(file.wrongRangeStart, 0), static_cast<int64_t>(size) - 1));
      hasEnd = false;
    }
    // With size 100 and "bytes=90-200", last is 99 and count is 10, and the header says bytes
    // 90-99/100.
    size_t last = hasEnd ? std::min(rangeEnd, size - 1) : size - 1;
    status = 206;
    first = rangeStart;
    count = last - rangeStart + 1;
    contentRange = "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                   std::to_string(size);
  }

  std::string headers = "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) + "\r\n";
  headers += "Content-Type: application/octet-stream\r\nAccept-Ranges: bytes\r\n";
  // A HEAD answer may announce a different ETag when headEtag is set.
  const std::string& etag = head && file.headEtag ? *file.headEtag : file.etag;
  if (!etag.empty()) headers += "ETag: " + etag + "\r\n";
  if (!file.lastModified.empty()) headers += "Last-Modified: " + file.lastModified + "\r\n";
  if (!contentRange.empty()) headers += contentRange + "\r\n";
  // kNoLength leaves the length out. A headLength of 0 or more replaces the HEAD length.
  // kShortBody promises extraPromised more bytes than are sent.
  if (fault != FileFault::kNoLength) {
    uint64_t announced = count;
    if (head && file.headLength >= 0) announced = static_cast<uint64_t>(file.headLength);
    if (!head && fault == FileFault::kShortBody) announced += file.extraPromised;
    headers += "Content-Length: " + std::to_string(announced) + "\r\n";
  }
  headers += "Connection: close\r\n\r\n";
  // HEAD stops after the header, as it does when the header cannot be sent.
  if (!SendAll(fd, headers.data(), headers.size()) || head) return;

  size_t sendCount = count;
  if (fault == FileFault::kDropMidBody || fault == FileFault::kStallBody) {
    // Sends only part of the body: half the count with kHalf, otherwise faultAfter capped at the
    // count. With count 10 and kHalf, that is 5 bytes. A drop then closes through Serve, while a
    // stall holds the connection open.
    sendCount = file.faultAfter == ServedFile::kHalf ? count / 2 : std::min(file.faultAfter, count);
  }
  if (!SendAll(fd, content.data() + first, sendCount)) return;
  if (fault == FileFault::kStallBody) WaitForClientOrStop(fd);
}

// Parses twice: first the envelope, then the string in params[0] as the base object. The call is
// recorded before the hook runs and before any reply byte is sent.
void HttpTestServer::Impl::AnswerRpc(int fd, const HttpRequestRecord& request) {
  RpcCall call;
  call.path = request.path;
  bool parsed = qel::ParseJson(request.body, &call.envelope) && call.envelope.isObject();
  const Json::Value& first = qel::Element(qel::ArrayMember(call.envelope, "params"), 0);
  parsed = parsed && first.isString() && qel::ParseJson(first.asString(), &call.base) && call.base.isObject();
  if (!parsed) {
    SendResponse(fd, 400, "text/plain", "bad envelope\n");
    return;
  }
  const Json::Value& parameter = qel::ArrayMember(call.base, "parameter");
  // Items are copied in request order. Both the lookups and the recorded call keep that order.
  for (Json::ArrayIndex i = 0; i < parameter.size(); ++i) call.requests.push_back(parameter[i]);

  Json::Value itemList(Json::arrayValue);
  bool raw = false;
  RawScript rawScript;
  bool queued = false;
  QueuedReply queuedReply;
  std::shared_ptr<const std::function<void(const RpcCall&)>> hook;
  {
    std::lock_guard<std::mutex> lock(mutex);
    rpcCalls.push_back(call);
    hook = rpcHook;
    // One queued reply is consumed per call, even when the call also matches a raw script.
    if (!queuedReplies.empty()) {
      queued = true;
      queuedReply = queuedReplies.front();
      queuedReplies.pop_front();
    }
    for (const auto& requestObject : call.requests) {
      auto key = std::make_pair(qel::StringMember(requestObject, "interfaceUrl"),
                                qel::StringMember(requestObject, "method"));
      auto rawFound = rawScripts.find(key);
      // The first item in request order that has a raw script wins. Later raw scripts are ignored,
      // and the item list is still built.
      if (rawFound != rawScripts.end() && !raw) {
        raw = true;
        rawScript = rawFound->second;
      }
      auto found = items.find(key);
      if (found != items.end()) {
        itemList.append(found->second);
      } else {
        Json::Value item(Json::objectValue);
        // Default item for any pair that has no script.
        item["status"] = "19999";
        item["result"] = "";
        itemList.append(item);
      }
    }
  }
  // Runs before any reply byte, so a hook that blocks keeps the client waiting for its answer.
  RunHook(std::move(hook), call);
  // A queued reply outranks raw scripts, so a raw script is used only when nothing is queued.
  if (raw && !queued) {
    SendResponse(fd, rawScript.status, rawScript.contentType, rawScript.body);
    return;
  }
  Json::Value inner(Json::objectValue);
  inner["status"] = "100000";
  inner["result"] = itemList;
  // A queued reply replaces the item list. An empty status removes the status member entirely.
  if (queued) {
    inner["result"] = queuedReply.items;
    if (queuedReply.status.empty()) {
      inner.removeMember("status");
    } else {
      inner["status"] = queuedReply.status;
    }
  }
  Json::Value reply(Json::objectValue);
  reply["jsonrpc"] = "2.0";
  // Echoes the envelope's id, whatever its type.
  reply["id"] = qel::Member(call.envelope, "id");
  reply["result"] = inner;
  SendResponse(fd, 200, "application/json;charset=UTF-8", qel::WriteCompactUtf8(reply));
}

// The counter is raised before the default body is built, so the first PUT gets upload/1.dat. The
// body pointer is copied under the lock and sent outside it. kStallBeforeBody never reaches this
// method, as Serve handles it.
void HttpTestServer::Impl::AnswerUpload(int fd) {
  int status;
  std::shared_ptr<const std::string> body;
  UploadFault fault;
  {
    std::lock_guard<std::mutex> lock(mutex);
    ++uploadCount;
    fault = uploadFault;
    status = uploadStatus;
    body = uploadBody;
    if (!uploadReplySet) {
      body = std::make_shared<const std::string>(
          "{\"result\":{\"result\":[{\"result\":{\"value1\":\"upload/" + std::to_string(uploadCount) +
          ".dat\"},\"status\":\"100000\"}],\"status\":\"100000\"}}");
    }
  }
  if (fault == UploadFault::kStallAfterBody) {
    WaitForClientOrStop(fd);
    return;
  }
  SendResponse(fd, status, "application/json;charset=UTF-8", *body, {}, fault != UploadFault::kNoLength);
}

// Builds a one-item envelope in the same two-level shape AnswerRpc parses, with id "17".
std::string RpcEnvelope(const std::string& interfaceUrl, const std::string& method,
                        const Json::Value& param) {
  Json::Value request(Json::objectValue);
  request["interfaceUrl"] = interfaceUrl;
  request["method"] = method;
  request["param"] = param;
  Json::Value base(Json::objectValue);
  base["companyID"] = Json::Int64(42);
  base["sign"] = "r5k2w8m3p";
  base["parameter"].append(request);
  Json::Value envelope(Json::objectValue);
  envelope["jsonrpc"] = "2.0";
  envelope["method"] = "requestMethods";
  envelope["id"] = "17";
  envelope["params"].append(qel::WriteCompact(base));
  return qel::WriteCompact(envelope);
}

// Returns -1 when the text is not JSON, when the status is not a decimal id, or when it has more
// than 9 digits. The 9-digit cap keeps stoi within int range.
int ReplyStatus(const std::string& reply) {
  Json::Value parsed;
  if (!qel::ParseJson(reply, &parsed)) return -1;
  std::string status = qel::StringMember(qel::ObjectMember(parsed, "result"), "status");
  if (!qel::IsDecimalId(status) || status.size() > 9) return -1;
  return std::stoi(status);
}

// Sets three environment variables and saves their earlier values. kStalledCall lowers the first
// to 1000 ms. kStalledDownload lowers the low-speed time to 1 s.
TransportTimeouts::TransportTimeouts(Budget budget) {
  const std::pair<const char*, const char*> values[] = {
      {"QEL_HTTP_TIMEOUT_MS", budget == kStalledCall ? "1000" : "30000"},
      {"QEL_HTTP_CONNECT_TIMEOUT_MS", "10000"},
      {"QEL_HTTP_LOW_SPEED_TIME_S", budget == kStalledDownload ? "1" : "30"},
  };
  for (const auto& value : values) {
    const char* old = std::getenv(value.first);
    // Records whether each variable existed, so the destructor can tell unset apart from set to
    // empty.
    saved_.push_back(Saved{value.first, old != nullptr, old != nullptr ? old : ""});
    ::setenv(value.first, value.second, 1);
  }
}

TransportTimeouts::~TransportTimeouts() {
  for (const Saved& saved : saved_) {
    if (saved.had) {
      ::setenv(saved.name, saved.value.c_str(), 1);
    } else {
      ::unsetenv(saved.name);
    }
  }
}

// A constructor that throws runs no destructor, so the catch calls Stop to close whatever Start
// had opened.
HttpTestServer::HttpTestServer() : impl_(new Impl) {
  try {
    impl_->Start();
  } catch (...) {
    impl_->Stop();
    throw;
  }
}

HttpTestServer::~HttpTestServer() { impl_->Stop(); }

int HttpTestServer::port() const { return impl_->port; }

std::string HttpTestServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

std::string HttpTestServer::Url(const std::string& pathAndQuery) const { return BaseUrl() + pathAndQuery; }

std::string HttpTestServer::RpcUrl() const { return Url(kRpcPath); }

std::string HttpTestServer::RefusedUrl(const std::string& pathAndQuery) const {
  return "http://127.0.0.1:" + std::to_string(impl_->refusedPort) + pathAndQuery;
}

void HttpTestServer::AddFile(const std::string& path, const std::string& content) {
  ServedFile file;
  file.content = content;
  AddFile(path, std::move(file));
}

// Builds a quoted "hash-size" tag: 16 hex digits of std::hash, then the length in decimal. The tag
// is computed by std::hash, so it is only comparable within one build.
std::string ServedFile::ContentETag(const std::string& content) {
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx",
                static_cast<unsigned long long>(std::hash<std::string>{}(content)));
  return "\"" + std::string(hash) + "-" + std::to_string(content.size()) + "\"";
}

void HttpTestServer::AddFile(const std::string& path, ServedFile file) {
  // Worked out once here: a large file is served many times.
  if (file.etag == ServedFile::kContentETag) file.etag = ServedFile::ContentETag(file.content);
  // Swapped under the lock. Answers already in flight keep the file they picked up.
  auto shared = std::make_shared<const ServedFile>(std::move(file));
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->files[path] = std::move(shared);
}

void HttpTestServer::RemoveFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->files.erase(path);
}

void HttpTestServer::AddRedirect(const std::string& path, int status, const std::string& location,
                                 const std::string& method, const std::string& etag) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Replaces any redirect already set on the same path.
  impl_->redirects[path] = Impl::Redirect{status, location, method, etag};
}

void HttpTestServer::RemoveRedirect(const std::string& path) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->redirects.erase(path);
}

// Replaces any earlier script for the same interfaceUrl and method.
void HttpTestServer::ScriptRpc(const std::string& interfaceUrl, const std::string& method,
                               const std::string& itemStatus, const Json::Value& result) {
  Json::Value item(Json::objectValue);
  item["status"] = itemStatus;
  item["result"] = result;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->items[std::make_pair(interfaceUrl, method)] = item;
}

void HttpTestServer::ScriptRpcRaw(const std::string& interfaceUrl, const std::string& method, int httpStatus,
                                  const std::string& body, const std::string& contentType) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->rawScripts[std::make_pair(interfaceUrl, method)] = Impl::RawScript{httpStatus, body, contentType};
}

// Queued, and used by exactly one later call in first-in-first-out order.
void HttpTestServer::ScriptRpcReply(const Json::Value& items, const std::string& overallStatus) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->queuedReplies.push_back(Impl::QueuedReply{items, overallStatus});
}

// Blocks until no request is still running the old hook. Passing nullptr clears the hook.
void HttpTestServer::SetFileHook(std::function<void(const HttpRequestRecord&)> hook) {
  impl_->ReplaceHook(&impl_->fileHook, std::move(hook));
}

void HttpTestServer::SetRpcHook(std::function<void(const RpcCall&)> hook) {
  impl_->ReplaceHook(&impl_->rpcHook, std::move(hook));
}

// Leaves hooks, recorded calls, records and upload settings as they are.
void HttpTestServer::ClearRpcScripts() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->items.clear();
  impl_->rawScripts.clear();
  impl_->queuedReplies.clear();
}

Json::Value RpcCall::Param(size_t i) const {
  // An index past the end gives a null value.
  return i < requests.size() ? qel::Member(requests[i], "param") : Json::Value();
}

std::string RpcCall::Service(size_t i) const {
  if (i >= requests.size()) return "";
  // Joins interfaceUrl and method with one space, for example "FavService.json saveProdFav".
  return qel::StringMember(requests[i], "interfaceUrl") + " " + qel::StringMember(requests[i], "method");
}

std::vector<RpcCall> HttpTestServer::RpcCalls() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->rpcCalls;
}

// From here on, uploads get this fixed body. The counter still counts.
void HttpTestServer::SetUploadReply(int httpStatus, const std::string& body) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->uploadReplySet = true;
  impl_->uploadStatus = httpStatus;
  impl_->uploadBody = std::make_shared<const std::string>(body);
}

void HttpTestServer::SetUploadFault(UploadFault fault) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->uploadFault = fault;
}

// Picks the PUTs out of the records, including uploads that stalled before their body was read.
std::vector<HttpRequestRecord> HttpTestServer::Uploads() const {
  std::vector<HttpRequestRecord> uploads;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  for (const auto& record : impl_->records) {
    if (record.method == "PUT") uploads.push_back(record);
  }
  return uploads;
}

std::vector<HttpRequestRecord> HttpTestServer::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->records;
}

// Counts every record since the last ClearRequests, including ones made before this call. Returns
// false when the time limit passes first.
bool HttpTestServer::WaitForRequests(size_t count, int limitMs) const {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  return impl_->recorded.wait_for(lock, std::chrono::milliseconds(limitMs),
                                  [&] { return impl_->records.size() >= count; });
}

size_t HttpTestServer::CountRequests(const std::string& method, const std::string& path) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return static_cast<size_t>(std::count_if(
      impl_->records.begin(), impl_->records.end(),
      [&](const HttpRequestRecord& record) { return record.method == method && record.path == path; }));
}

// Leaves uploadCount unchanged, so the numbering of default upload replies carries on.
void HttpTestServer::ClearRequests() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->records.clear();
  impl_->rpcCalls.clear();
}

}  // namespace qeltest
