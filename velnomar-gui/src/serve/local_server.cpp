/*
 * Serves the page and its back end over HTTP on the loopback address, so that a browser can take
 * the window's place. listen binds, serve accepts and gives each connection a detached thread, and
 * stop ends the accepting and the streams. A thread reads one request: GET /events becomes a
 * long-lived stream fed by publish, and the rest goes through respond to a route or a page file.
 * State lives in Impl, which the server and its threads share. The routes have no lock, so they
 * must be added before serve.
 */
#include "velnomar/gui/local_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "velnomar/gui/page_assets.h"
#include "velnomar/json/reader.h"
#include "velnomar/json/value.h"
#include "velnomar/json/writer.h"

namespace velnomar::gui {
namespace {

using namespace std::chrono_literals;

// How long a connection may take to send its request.
constexpr auto kRequestTimeout = 30s;
// How often an idle event stream is probed, so that a closed one is noticed.
constexpr auto kEventKeepAlive = 15s;

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a closed peer an
    // error return instead of a SIGPIPE that would end the process.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string head_text(int status, std::string_view content_type, std::optional<std::size_t> length) {
  std::string h = "HTTP/1.1 " + std::to_string(status) + " " + std::string(http_reason(status)) + "\r\n";
  h += "Content-Type: " + std::string(content_type) + "\r\n";
  if (length) h += "Content-Length: " + std::to_string(*length) + "\r\n";
  // Connection: close matches connection(), which answers one request and then lets the socket be
  // closed.
  h += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
  return h;
}

HttpResponse text_response(int status, std::string text) {
  return HttpResponse{status, "text/plain; charset=utf-8", std::move(text) + "\n"};
}

HttpResponse status_response(int status) { return text_response(status, std::string(http_reason(status))); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

// "application/json", with or without parameters such as a charset.
bool is_json_media_type(std::optional<std::string_view> content_type) {
  if (!content_type) return false;
  // With no ';' find gives npos and the whole value is kept. "Application/JSON ; charset=utf-8" is
  // cut to "Application/JSON ", trimmed and lowered, and so matches.
  std::string_view type = content_type->substr(0, content_type->find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  return lowered(type) == "application/json";
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The path of a request target, percent-decoded; none when it cannot name a
// page file (a bad escape, a NUL or backslash, a "." or ".." segment).
std::optional<std::string> page_path(std::string_view target) {
  // The query goes before decoding, so an escaped "%3F" remains part of the path.
  target = target.substr(0, target.find_first_of("?#"));
  if (!target.starts_with('/')) return std::nullopt;
  std::string decoded;
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (target[i] != '%') {
      decoded += target[i];
      continue;
    }
    // Both digits must lie inside the target: "/a%4" has i = 2 and size 4, so i + 2 reaches the
    // end and the target is refused.
    if (i + 2 >= target.size() || hex_digit(target[i + 1]) < 0 || hex_digit(target[i + 2]) < 0) return std::nullopt;
    decoded += static_cast<char>(hex_digit(target[i + 1]) * 16 + hex_digit(target[i + 2]));
    i += 2;
  }
  if (decoded.find('\0') != std::string::npos || decoded.find('\\') != std::string::npos) return std::nullopt;
  // Segments are checked after decoding, so "/%2e%2e/x" is refused just as "/../x" is. Each round
  // starts at a '/': the target begins with one, and removing a segment stops at the next one or
  // at the end.
  std::string_view rest(decoded);
  while (!rest.empty()) {
    rest.remove_prefix(1);  // the '/'
    const std::string_view segment = rest.substr(0, rest.find('/'));
    if (segment == "." || segment == "..") return std::nullopt;
    rest.remove_prefix(segment.size());
  }
  std::string path = decoded.substr(1);
  // "/" gives "index.html" and "/docs/" gives "docs/index.html".
  if (path.empty() || path.ends_with('/')) path += "index.html";
  return path;
}

std::string content_type_of(const std::filesystem::path& path) {
  static const std::vector<std::pair<std::string_view, std::string_view>> kTypes = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"}, {".svg", "image/svg+xml"}, {".png", "image/png"},
      {".ico", "image/x-icon"}, {".woff2", "font/woff2"}, {".txt", "text/plain; charset=utf-8"},
  };
  const std::string ext = lowered(path.extension().string());
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return std::string(type);
  }
  return "application/octet-stream";
}

// Compares whole components, so "/srv/page-old" does not count as inside "/srv/page". Both paths
// must already be canonical, as links and ".." are not resolved here.
bool inside(const std::filesystem::path& folder, const std::filesystem::path& path) {
  auto f = folder.begin();
  auto p = path.begin();
  for (; f != folder.end(); ++f, ++p) {
    if (p == path.end() || *f != *p) return false;
  }
  return true;
}

// The window commands that only a real window can carry out.
bool is_window_command(std::string_view cmd) { return cmd == "help_panel" || cmd == "fit_window_to_list"; }

// The events that shell_event relays; other names are answered with 400.
constexpr std::string_view kDragEvents[] = {"drag-enter", "drag-leave", "drag-drop"};

// The script that gives the page window.velnomarShell. One EventSource is opened at the first
// listen or eventsReady and shared by the listeners. invoke posts a command and settles with its
// value or error; the handler that unpacks the answer comes after the one that rewrites transport
// failures, so a back-end error reaches the page unchanged.
constexpr std::string_view kHttpShell = R"JS((function () {
  'use strict';
  var source = null;
  var opened;
  var ready = new Promise(function (resolve) { opened = resolve; });
  function stream() {
    if (!source) {
      source = new EventSource('/events');
      source.addEventListener('open', function () { opened(true); });
    }
    return source;
  }
  // A failure of the transport itself is given as a text too: the page tells
  // the back end's refusals (values) from faults of its own code (Errors).
  function transportText(e) {
    return typeof e === 'string' ? e : 'the back end cannot be reached: ' + (e && e.message ? e.message : String(e));
  }
  function invoke(name, args) {
    var body;
    try {
      body = JSON.stringify({ cmd: String(name), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(transportText(e));
    }
    return fetch('/invoke', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: body })
      .then(function (r) {
        if (!r.ok) return r.text().then(function (text) { throw text.trim(); });
        return r.json();
      })
      .then(null, function (e) { throw transportText(e); })
      .then(function (answer) {
        if (answer.ok) return answer.value;
        throw answer.error;
      });
  }
  function listen(event, fn) {
    var s = stream();
    var handler = function (e) {
      var payload = null;
      try { payload = JSON.parse(e.data); } catch (err) { payload = null; }
      fn({ event: event, payload: payload });
    };
    s.addEventListener(event, handler);
    return function () { s.removeEventListener(event, handler); };
  }
  window.velnomarShell = Object.freeze({
    invoke: invoke,
    listen: listen,
    // Settles once the event stream is open (tests wait for it).
    eventsReady: function () { stream(); return ready; },
  });
})();
)JS";

}  // namespace

std::string_view http_shell_script() { return kHttpShell; }

// Puts the script ahead of the page's first script, so that window.velnomarShell exists when the
// page's own code runs. Without a script tag it goes before </head>, and without that at the very
// start. The script must not contain "</script>", which would end the tag early.
std::string with_first_script(std::string_view html, std::string_view script) {
  const std::string tag = "<script>" + std::string(script) + "</script>";
  // Lowering keeps the length, so offsets found here hold in html: for "<head><SCRIPT>" the tag is
  // inserted at 6.
  const std::string lower = lowered(html);
  std::size_t at = lower.find("<script");
  if (at == std::string::npos) at = lower.find("</head>");
  if (at == std::string::npos) at = 0;
  std::string out(html.substr(0, at));
  out += tag;
  out += html.substr(at);
  return out;
}

std::string_view http_reason(int status) {
  // status_response also uses these words as the body. A status added elsewhere needs a case here,
  // or it goes out as "Unknown".
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
  }
}

// The state behind LocalServer. serve and the connection threads hold shared pointers to it, so it
// can outlive the server object. Where two locks are held, streams_mutex is taken before a
// stream's own mutex; keep that order to avoid a deadlock.
struct LocalServer::Impl : std::enable_shared_from_this<Impl> {
  struct Route {
    std::string method;
    std::string path;
    Handler handler;
  };
  // The mailbox of one open /events connection: publish adds frames, and the connection's thread
  // takes them out and sends them. The mutex guards both frames and closed.
  struct Stream {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::string> frames;
    bool closed = false;
  };

  Options options;
  Invoker invoker;
  std::shared_ptr<ScriptedDialogs> dialogs;
  std::vector<Route> routes;
  int listen_fd = -1;
  std::uint16_t port = 0;
  std::atomic<bool> stopping{false};
  std::mutex streams_mutex;
  std::vector<std::shared_ptr<Stream>> streams;
  std::mutex open_mutex;
  // Sockets whose threads are still running, kept so that stop can wake those blocked in recv.
  std::set<int> open_fds;

  ~Impl() {
    // Closed only when the last holder lets go, so the descriptor number cannot be reused while
    // serve is still accepting on it.
    if (listen_fd >= 0) ::close(listen_fd);
  }

  bool host_is_ours(const http::Request& r) const {
    // Exactly one Host header is required, and it must carry the port: with port 8123,
    // "LOCALHOST:8123" passes while "localhost" does not. A page loaded under another name that
    // resolves to this machine therefore gets 403.
    if (r.header_count("host") != 1) return false;
    const std::string host = lowered(*r.header("host"));
    const std::string suffix = ":" + std::to_string(port);
    return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
  }

  HttpResponse respond(const http::Request& r) {
    if (!host_is_ours(r)) return status_response(403);
    const std::string_view path = std::string_view(r.target).substr(0, r.target.find_first_of("?#"));
    bool path_known = false;
    for (const Route& route : routes) {
      if (route.path != path) continue;
      path_known = true;
      // Keeps looking, since the same path may be registered under another method; path_known then
      // turns a miss into 405 instead of 404.
      if (route.method != r.method) continue;
      // A plain HTML form cannot send this media type, so a form posted from some other page stops
      // here with 415.
      if (r.method == "POST" && !is_json_media_type(r.header("content-type"))) return status_response(415);
      return route.handler(r);
    }
    if (path_known) return status_response(405);
    if (r.method == "POST") return is_json_media_type(r.header("content-type")) ? status_response(404) : status_response(415);
    if (r.method != "GET") return status_response(405);
    return page_file(r.target);
  }

  HttpResponse page_file(std::string_view target) const {
    if (!options.root) {
      // The compiled-in page: only its keys, never a file from disk.
      std::optional<PageFile> file = serve_page_file(target);
      if (!file) return status_response(404);
      std::string bytes = std::move(file->bytes);
      // Tested on the decoded path, so "/", "/index.html" and "/?x=1" all get the shell script.
      if (page_path(target) == std::optional<std::string>("index.html")) bytes = with_first_script(bytes, kHttpShell);
      return HttpResponse{200, std::string(file->content_type) + "; charset=utf-8", std::move(bytes)};
    }
    const std::optional<std::string> rel = page_path(target);
    if (!rel) return status_response(404);
    std::error_code ec;
    const std::filesystem::path root = std::filesystem::canonical(*options.root, ec);
    if (ec) return status_response(404);
    // Resolves links, so that one leading out of the root is seen by inside. An absolute
    // right-hand side replaces root: "//etc/hosts" gives "/etc/hosts" here, which inside turns
    // into 404 for a root such as "/srv/page". A missing file is no error yet; is_regular_file
    // refuses it.
    const std::filesystem::path file = std::filesystem::weakly_canonical(root / *rel, ec);
    if (ec || !inside(root, file) || !std::filesystem::is_regular_file(file, ec)) return status_response(404);
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // A file that could not be opened leaves in failed without end of file. An empty file sets the
    // fail bit on bytes only, so it is served with an empty body.
    if (!in && !in.eof()) return status_response(404);
    if (*rel == "index.html") return HttpResponse{200, content_type_of(file), with_first_script(bytes.str(), kHttpShell)};
    return HttpResponse{200, content_type_of(file), std::move(bytes).str()};
  }

  HttpResponse invoke(const http::Request& r) {
    const ArgObject body = ArgObject::parse(r.body);
    std::optional<std::string_view> cmd_text = body.find("cmd");
    std::string cmd;
    if (cmd_text) {
      // find gives the value as JSON text, so the command name still has to be read as a string. A
      // value of another type is treated like a missing one.
      json::Reader reader(*cmd_text);
      if (reader.peek() != json::Reader::Token::String || !reader.read_string(cmd)) cmd_text.reset();
    }
    if (body.is_bytes_payload() || !cmd_text) {
      return text_response(400, R"(expected {"cmd": "<command>", "args": {...}})");
    }
    const std::string args(body.find("args").value_or("{}"));
    const auto started = std::chrono::steady_clock::now();
    if (options.log) std::fprintf(stderr, "call %s\n", cmd.c_str());
    bool ok = true;
    JsonText value{"null"};
    // A configured failure is looked up first, so it also applies to window commands and the
    // invoker is not called.
    if (const auto refused = options.fail.find(cmd); refused != options.fail.end()) {
      ok = false;
      value = json_string(refused->second);
    } else if (is_window_command(cmd)) {
      // There is no window to act on, so the command is written to stderr, even with logging off,
      // and answered with null.
      std::fprintf(stderr, "window %s %s\n", cmd.c_str(), args.c_str());
    } else {
      // The callback shares ownership of the promise, because it may be kept and called on another
      // thread.
      auto done = std::make_shared<std::promise<std::pair<bool, JsonText>>>();
      auto answer = done->get_future();
      invoker(Call{cmd, args, "main", Answer([done](Settled how, JsonText v) {
                     done->set_value({how == Settled::Resolved, std::move(v)});
                   })});
      // Blocks this connection's thread without a time limit until the invoker settles the answer.
      // Other connections have threads of their own and go on.
      std::tie(ok, value) = answer.get();
    }
    // The delay comes after the command has run and holds for configured failures too. It counts
    // in the logged time: 5 ms of work with a delay of 200 logs about 205.
    if (const auto held = options.delay_ms.find(cmd); held != options.delay_ms.end()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(held->second));
    }
    if (options.log) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
      std::fprintf(stderr, "done %s %lld\n", cmd.c_str(), static_cast<long long>(ms.count()));
    }
    std::fflush(stderr);
    // A refused command is still HTTP 200, and the page tells the cases apart by ok. value.text is
    // pasted in as it is, so it must already be JSON; a window command gives
    // {"ok":true,"value":null}.
    return HttpResponse{200, "application/json",
                        std::string(ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)") + value.text + "}"};
  }

  // One of the window's drag events, relayed on /events; nothing else passes.
  HttpResponse shell_event(const http::Request& r) {
    static const std::string kShape =
        R"(expected {"event": "drag-enter" | "drag-leave" | "drag-drop", "payload": {"paths": ["<path>", ...]}})";
    json::Reader reader(r.body);
    std::string event;
    std::optional<std::string> payload;
    bool first = true;
    std::string_view key;
    if (!reader.begin_object()) return text_response(400, kShape);
    for (int more; (more = reader.next_key(first, key)) != 0;) {
      if (more < 0 || !reader.colon()) return text_response(400, kShape);
      if (key == "event") {
        if (reader.peek() != json::Reader::Token::String || !reader.read_string(event)) return text_response(400, kShape);
      } else if (key == "payload") {
        json::JsonValue v;
        if (!reader.read_value(v)) return text_response(400, kShape);
        // A null payload counts as none given.
        if (v.is_null()) continue;
        const json::JsonValue* paths = v.find("paths");
        if (v.kind() != json::JsonValue::Kind::Object || paths == nullptr ||
            paths->kind() != json::JsonValue::Kind::Array) {
          return text_response(400, kShape);
        }
        // The payload is rebuilt from the path strings alone. Other members are dropped, and so
        // are line breaks between the JSON tokens of the request, which would split the data line
        // of the event frame.
        std::string compact = R"({"paths":[)";
        for (const json::JsonValue& p : paths->as_array()) {
          if (p.kind() != json::JsonValue::Kind::String) return text_response(400, kShape);
          // The text ends in '[' only before the first path, as each one added ends in a quote.
          // Two paths give {"paths":["/a","/b"]}.
          if (compact.back() != '[') compact += ',';
          json::append_json_string(compact, p.as_string());
        }
        payload = compact + "]}";
      } else if (!reader.skip_value()) {
        return text_response(400, kShape);
      }
    }
    if (!reader.end_object() || !reader.finish()) return text_response(400, kShape);
    if (std::ranges::find(kDragEvents, event) == std::end(kDragEvents)) return text_response(400, kShape);
    // A drop means nothing without its paths, while the other two events may go out with null.
    if (event == "drag-drop" && !payload) return text_response(400, kShape);
    publish(event, JsonText{payload.value_or("null")});
    return HttpResponse{200, "application/json", "null"};
  }

  HttpResponse dialog_answers(const http::Request& r) {
    // A malformed list leaves the earlier answers queued.
    if (auto replaced = dialogs->replace(r.body); !replaced) return text_response(400, replaced.error());
    return HttpResponse{200, "application/json", "null"};
  }

  void publish(std::string_view name, const JsonText& payload) {
    // The blank line ends the frame, so neither name nor payload may contain a line break. A leave
    // event reads "event: drag-leave", then "data: null".
    std::string frame = "event: " + std::string(name) + "\ndata: " + payload.text + "\n\n";
    std::lock_guard lock(streams_mutex);
    // Only queues the frame; the sockets are written by the streams' own threads, so a slow reader
    // does not hold up the publisher. With no stream open the event is lost.
    for (const auto& s : streams) {
      std::lock_guard slock(s->mutex);
      s->frames.push_back(frame);
      s->wake.notify_one();
    }
  }

  void stream_events(int fd) {
    auto stream = std::make_shared<Stream>();
    {
      std::lock_guard lock(streams_mutex);
      // Checked under the lock that close_streams takes after stopping is set. A new stream thus
      // either sees stopping here or is already in the list when the streams are closed.
      if (stopping) return;
      // Listed before the response head goes out, so an event published once the page sees the
      // stream open is not missed.
      streams.push_back(stream);
    }
    bool open = send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
                             "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n: connected\n\n");
    while (open) {
      std::unique_lock lock(stream->mutex);
      // False means that the wait ran out with no frame and no close, which is when the probe is
      // sent.
      const bool woke = stream->wake.wait_for(lock, kEventKeepAlive, [&] { return stream->closed || !stream->frames.empty(); });
      // Closing wins over queued frames, which are then dropped.
      if (stream->closed) break;
      std::deque<std::string> frames;
      // Takes the whole queue and unlocks before sending, so publish never waits for this socket.
      frames.swap(stream->frames);
      lock.unlock();
      if (!woke) {
        open = send_all(fd, ": keep-alive\n\n");
        continue;
      }
      for (const std::string& f : frames) {
        if (!(open = send_all(fd, f))) break;
      }
    }
    std::lock_guard lock(streams_mutex);
    std::erase(streams, stream);
  }

  void connection(int fd) {
    timeval timeout{static_cast<time_t>(std::chrono::seconds(kRequestTimeout).count()), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    http::RequestReader reader;
    char buffer[16384];
    while (reader.state() == http::RequestReader::State::NeedMore) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      // Zero means that the peer, or stop through SHUT_RD, ended the input; a negative result
      // includes the receive timeout. The state is then still NeedMore and no answer is sent.
      if (n <= 0) break;
      reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    HttpResponse response;
    switch (reader.state()) {
      case http::RequestReader::State::NeedMore: return;  // closed or timed out before a whole request
      case http::RequestReader::State::Refused:
        response = text_response(reader.refusal().status, reader.refusal().reason);
        break;
      case http::RequestReader::State::Complete: {
        const http::Request request = reader.take();
        // Compares the whole target, so "/events?x=1" falls through to the route of that path and
        // gets 400. A foreign Host falls through as well, and respond answers 403.
        if (request.method == "GET" && request.target == "/events" && host_is_ours(request)) {
          stream_events(fd);
          return;
        }
        // An exception leaving a detached thread would terminate the process, so a failing handler
        // becomes a 500 with its message.
        try {
          response = respond(request);
        } catch (const std::exception& e) {
          response = text_response(500, e.what());
        }
        break;
      }
    }
    send_all(fd, head_text(response.status, response.content_type, response.body.size()) + response.body);
  }

  void close_streams() {
    std::lock_guard lock(streams_mutex);
    for (const auto& s : streams) {
      std::lock_guard slock(s->mutex);
      // Set under the stream's mutex, so the change cannot slip in between its check of closed and
      // its wait.
      s->closed = true;
      s->wake.notify_one();
    }
  }
};

LocalServer::LocalServer(Options options, Invoker invoke, std::shared_ptr<ScriptedDialogs> dialogs)
    : impl_(std::make_shared<Impl>()) {
  impl_->options = std::move(options);
  impl_->invoker = std::move(invoke);
  impl_->dialogs = std::move(dialogs);
  // A bare pointer on purpose: the handlers are stored in impl itself, and a shared one would form
  // a cycle that is never freed.
  Impl* impl = impl_.get();
  add_route("POST", "/invoke", [impl](const http::Request& r) { return impl->invoke(r); });
  add_route("POST", "/dialog-answers", [impl](const http::Request& r) { return impl->dialog_answers(r); });
  add_route("POST", "/shell-event", [impl](const http::Request& r) { return impl->shell_event(r); });
  // The stream itself is served before the routes; a request that reaches
  // here with another method is told which one works.
  add_route("GET", "/events", [](const http::Request&) { return status_response(400); });
}

LocalServer::~LocalServer() { stop(); }

// Call before serve, which accepts on the socket stored here. The port is also what host_is_ours
// compares with.
std::expected<std::uint16_t, std::string> LocalServer::listen() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(impl_->options.port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    // Saved before close, which may change errno.
    const std::string reason = std::strerror(errno);
    ::close(fd);
    return std::unexpected(reason);
  }
  // With port 0 the system picks a free one, so the number in use is read back from the socket.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  impl_->listen_fd = fd;
  impl_->port = ntohs(addr.sin_port);
  return impl_->port;
}

void LocalServer::serve() {
  // This copy keeps the state alive while the loop runs, even if the server object is destroyed
  // meanwhile.
  std::shared_ptr<Impl> impl = impl_;
  while (!impl->stopping) {
    const int fd = ::accept4(impl->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // An interrupted call or a client that has already gone concerns only that one attempt.
      // Other errors end the loop, including the one caused when stop shuts the listener down.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;
    }
    {
      std::lock_guard lock(impl->open_mutex);
      impl->open_fds.insert(fd);
    }
    std::thread([impl, fd] {
      impl->connection(fd);
      // Erasing and closing share one lock, so stop cannot shut down a number that has already
      // been closed and given to another file.
      std::lock_guard lock(impl->open_mutex);
      impl->open_fds.erase(fd);
      ::close(fd);
    }).detach();
  }
}

void LocalServer::stop() {
  // The first call does the work and later ones return, so the destructor may follow an explicit
  // stop. It does not wait for connection threads to finish.
  if (impl_->stopping.exchange(true)) return;
  if (impl_->listen_fd >= 0) ::shutdown(impl_->listen_fd, SHUT_RDWR);
  impl_->close_streams();
  std::lock_guard lock(impl_->open_mutex);
  // Shuts only the reading side: a thread waiting for a request wakes up, while one already
  // answering can still send its response.
  for (int fd : impl_->open_fds) ::shutdown(fd, SHUT_RD);
}

void LocalServer::publish(std::string_view name, const JsonText& payload) { impl_->publish(name, payload); }

void LocalServer::add_route(std::string method, std::string path, Handler handler) {
  // The first route that fits method and path wins, and the constructor adds its own first, so a
  // later one cannot replace them. Paths are compared exactly, without the query.
  impl_->routes.push_back(Impl::Route{std::move(method), std::move(path), std::move(handler)});
}

HttpResponse LocalServer::respond(const http::Request& request) { return impl_->respond(request); }

}  // namespace velnomar::gui
