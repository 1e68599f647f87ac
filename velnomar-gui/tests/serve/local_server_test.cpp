// The local HTTP front: routes, the Host check, media types, page files and
// their folder's edge, and a live socket that survives malformed heads and
// streams events.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "velnomar/gui/local_server.h"
#include "velnomar/testsupport/testsupport.h"

namespace velnomar::gui {
namespace {

namespace ts = velnomar::testsupport;
using namespace std::chrono_literals;

// A router with one command that echoes its argument and one that fails.
class ServedRouter {
 public:
  // The Context is built while router_ is being initialised, so what context() reads must already
  // exist by then.
  ServedRouter() : router_(context()) {
    router_.add("echo", {{"text", ArgType::Text}}, Runs::Inline,
                [](Args& a, const Context&, const CallInfo&) -> CommandResult { return json_string(a.text("text")); });
    router_.add("boom", {}, Runs::Inline,
                [](Args&, const Context&, const CallInfo&) -> CommandResult { return fail("it broke"); });
    // Asks through the dialog port of the Context, which the scripted dialogs answer. It runs as a
    // task, so /invoke has to wait for an answer from another thread.
    router_.add("pick", {}, Runs::Task, [](Args&, const Context& ctx, const CallInfo&) -> CommandResult {
      DialogAnswer a = ctx.dialogs(DialogRequest{});
      // No answer becomes null. Otherwise the first path is returned, which needs a non-empty
      // list.
      return a ? json_string(a->front()) : json_null();
    });
  }
  // The returned function keeps a pointer to this object, so the object must outlive the server
  // that uses it. The result of invoke() is dropped, because a refusal also arrives through the
  // Call's Answer.
  LocalServer::Invoker invoker() {
    return [this](Call call) { router_.invoke(std::move(call)); };
  }
  // Has to stay above pool_ and router_: context() calls dialogs->port() during the construction
  // of router_, and members are built in the order of their declaration.
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();

 private:
  Context context() {
    Context c;
    c.pool = &pool_;
    c.dialogs = dialogs->port();
    return c;
  }
  BlockingPool pool_;
  Router router_;
};

LocalServer::Options serving(std::filesystem::path root) {
  LocalServer::Options o;
  o.root = std::move(root);
  return o;
}

// An empty host or content type adds no header at all, which is how the tests express a missing
// one. The result is an already parsed request, so respond() can be tested without a socket.
http::Request request(std::string method, std::string target, std::string host, std::string content_type = "",
                      std::string body = "") {
  http::Request r;
  r.method = std::move(method);
  r.target = std::move(target);
  r.version = "HTTP/1.1";
  if (!host.empty()) r.headers.emplace_back("Host", std::move(host));
  if (!content_type.empty()) r.headers.emplace_back("Content-Type", std::move(content_type));
  r.body = std::move(body);
  return r;
}

class LocalServerTest : public ::testing::Test {
 protected:
  // Serves the folder site, with secret.txt beside it and a link to that file inside. The file
  // really exists, so a 404 for it comes from the folder's edge and not from a missing file.
  void SetUp() override {
    std::filesystem::create_directories(root_.file("site/sub"));
    ts::write_file(root_.file("site/index.html"), "<p>index</p>");
    ts::write_file(root_.file("site/sub/app.js"), "ok()");
    ts::write_file(root_.file("secret.txt"), "secret");
    std::filesystem::create_symlink(root_.file("secret.txt"), root_.file("site/link.txt"));
    server_ = std::make_unique<LocalServer>(serving(root_.file("site")), served_.invoker(),
                                            served_.dialogs);
    // listen() must come before the requests, because the Host check compares against the port it
    // returns. serve() is not needed for respond().
    auto port = server_->listen();
    ASSERT_TRUE(port.has_value()) << port.error();
    port_ = *port;
    host_ = "127.0.0.1:" + std::to_string(port_);
  }

  // An empty host stands for the right one, so a request without a Host header has to be built
  // with request() directly.
  HttpResponse get(const std::string& target, const std::string& host = "") {
    return server_->respond(request("GET", target, host.empty() ? host_ : host));
  }
  HttpResponse post(const std::string& target, const std::string& body, const std::string& type = "application/json") {
    return server_->respond(request("POST", target, host_, type, body));
  }

  ts::TempDir root_;
  // Declared before server_ and therefore destroyed after it, as the server calls into this
  // router.
  ServedRouter served_;
  std::unique_ptr<LocalServer> server_;
  std::uint16_t port_ = 0;
  std::string host_;
};

TEST_F(LocalServerTest, InvokeAnswersOkOrErrorAlwaysWith200) {
  struct Case {
    const char* body;
    int status;
    const char* answer;
  };
  // A command that fails or is unknown still gives 200, with ok false and the error text. Status
  // 400 is for a body that is not JSON or has no string under cmd. An args array is taken as a
  // bytes payload, so echo finds no value for text. A null answer means that just the status is
  // compared.
  const std::vector<Case> cases = {
      {R"({"cmd":"echo","args":{"text":"hi"}})", 200, R"({"ok":true,"value":"hi"})"},
      {R"({"cmd":"boom"})", 200, R"({"ok":false,"error":"it broke"})"},
      {R"({"cmd":"echo","args":[]})", 200,
       R"({"ok":false,"error":"invalid args `text` for command `echo`: command echo expected a value for key text but the IPC call used a bytes payload"})"},
      {R"({"cmd":"nope","args":{}})", 200, R"({"ok":false,"error":"Command nope not found"})"},
      {R"({"args":{}})", 400, nullptr},
      {R"({"cmd":7})", 400, nullptr},
      {"not json", 400, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const HttpResponse r = post("/invoke", c.body);
    EXPECT_EQ(r.status, c.status);
    if (c.answer) {
      EXPECT_EQ(r.body, c.answer);
      EXPECT_EQ(r.content_type, "application/json");
    }
  }
}

TEST_F(LocalServerTest, HostMediaTypeAndMethodChecks) {
  struct Case {
    http::Request req;
    int status;
  };
  const std::string port = std::to_string(port_);
  const std::vector<Case> cases = {
      {request("GET", "/", "localhost:" + port), 200},
      {request("GET", "/", "LocalHost:" + port), 200},
      {request("GET", "/", "127.0.0.1"), 403},
      {request("GET", "/", "evil.example:" + port), 403},
      {request("GET", "/", "127.0.0.1:1" + port), 403},
      {request("GET", "/", ""), 403},
      {request("POST", "/invoke", "127.0.0.1:" + port, "text/plain", R"({"cmd":"echo"})"), 415},
      {request("POST", "/invoke", "127.0.0.1:" + port, "", R"({"cmd":"echo"})"), 415},
      {request("POST", "/invoke", "127.0.0.1:" + port, "Application/JSON; charset=utf-8",
               R"({"cmd":"echo","args":{"text":""}})"),
       200},
      {request("POST", "/dialog-answers", "127.0.0.1:" + port, "application/x-www-form-urlencoded", "[]"), 415},
      {request("GET", "/invoke", "127.0.0.1:" + port), 405},
      {request("PUT", "/index.html", "127.0.0.1:" + port), 405},
      {request("POST", "/elsewhere", "127.0.0.1:" + port, "text/plain"), 415},
      {request("POST", "/elsewhere", "127.0.0.1:" + port, "application/json", "{}"), 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.req.method + " " + c.req.target + " " + std::string(c.req.header("host").value_or("-")));
    const HttpResponse r = server_->respond(c.req);
    EXPECT_EQ(r.status, c.status);
  }
  // Two Host headers are refused even though both carry the right value.
  http::Request twice = request("GET", "/", host_);
  twice.headers.emplace_back("Host", host_);
  EXPECT_EQ(server_->respond(twice).status, 403);
}

TEST_F(LocalServerTest, PageFilesStayInsideTheirFolder) {
  // The index page is not sent as it lies on disk: the shell script is put in first, so the
  // expected text is built with the same function.
  const std::string index = with_first_script("<p>index</p>", http_shell_script());
  EXPECT_EQ(get("/").body, index);
  EXPECT_EQ(get("/").content_type, "text/html; charset=utf-8");
  EXPECT_EQ(get("/index.html?v=2").body, index);
  EXPECT_EQ(get("/sub/app.js").content_type, "text/javascript; charset=utf-8");
  // %61 is the letter a, so escapes are decoded before the file is looked up.
  EXPECT_EQ(get("/sub/%61pp.js").body, "ok()");
  // Dots are tried plain, escaped as %2e and mixed, a backslash as %5c, and then a link that leads
  // out, a folder, a broken escape and a NUL. Even /./index.html, which would stay inside, is not
  // found. The answer is 404 throughout, the same as for a file that does not exist.
  for (const char* target : {"/../secret.txt", "/%2e%2e/secret.txt", "/sub/%2E%2E/%2e%2e/secret.txt",
                             "/sub/../../secret.txt", "/link.txt", "/sub", "/missing.js", "/%zz", "/a%00.js",
                             "/..%5csecret.txt", "/./index.html", "secret.txt"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(get(target).status, 404);
  }
  LocalServer bare(LocalServer::Options{}, served_.invoker(), served_.dialogs);
  ASSERT_TRUE(bare.listen().has_value());
  // Port 1 is not the port of this server, so the Host check also holds when no folder is set.
  EXPECT_EQ(bare.respond(request("GET", "/", "localhost:1")).status, 403);
}

// Without a folder the server answers with the compiled-in page and nothing
// else: a path outside its keys is not found, whatever lies on disk.
TEST_F(LocalServerTest, WithoutAFolderTheCompiledInPageIsServed) {
  LocalServer page(LocalServer::Options{}, served_.invoker(), served_.dialogs);
  auto port = page.listen();
  ASSERT_TRUE(port.has_value());
  const std::string host = "127.0.0.1:" + std::to_string(*port);
  const auto get_page = [&](const std::string& target) { return page.respond(request("GET", target, host)); };
  // The expected page is read from the source tree, so the test also fails when the compiled-in
  // copy differs from gui-src/index.html.
  const std::string index =
      with_first_script(ts::read_file(std::string(VELNOMAR_SOURCE_DIR) + "/gui-src/index.html"), http_shell_script());
  EXPECT_EQ(get_page("/").body, index);
  EXPECT_EQ(get_page("/").content_type, "text/html; charset=utf-8");
  EXPECT_EQ(get_page("/index.html?v=2").body, index);
  EXPECT_EQ(get_page("/spec-rules.js").content_type, "text/javascript; charset=utf-8");
  // gui-src/index.html does exist on disk, as the read above shows, but a path leading to it still
  // gives 404.
  for (const char* target : {"/x.js", "/../styles.css", "/MAIN.JS", "/%2e%2e/gui-src/index.html", "/tests/page.mjs",
                             "/README.md"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(get_page(target).status, 404);
  }
}

// The HTTP shell goes before the page's first script, so that the page's own
// scripts find it; without a script it ends the head, without a head it leads.
TEST(WithFirstScript, GoesBeforeTheFirstScript) {
  // The tag is found in any letter case and in the body as well as in the head. The script text is
  // passed bare, and the function wraps it in its own script element. An empty page gives just
  // that element.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<head><title>x</title></head><script src=a.js></script><script src=b.js></script>",
       "<head><title>x</title></head><script>S</script><script src=a.js></script><script src=b.js></script>"},
      {"<head></head><body><SCRIPT src=a.js></SCRIPT>", "<head></head><body><script>S</script><SCRIPT src=a.js></SCRIPT>"},
      {"<html><head><title>x</title></head><body></body>", "<html><head><title>x</title><script>S</script></head><body></body>"},
      {"<p>page</p>", "<script>S</script><p>page</p>"},
      {"", "<script>S</script>"},
  };
  for (const auto& [html, expected] : cases) {
    SCOPED_TRACE(html);
    EXPECT_EQ(with_first_script(html, "S"), expected);
  }
}

// Only the window's three drag events pass, a drop only with its paths; every
// other body is refused without a word on the event stream.
TEST_F(LocalServerTest, ShellEventsRelayOnlyDragEvents) {
  struct Case {
    const char* body;
    int status;
  };
  // Enter and leave pass with a null payload, enter also with an object, and leave without any
  // payload. A drop needs an object whose paths is an array of strings, so one number among them
  // refuses the whole event. author-progress is an event the server can publish itself, yet it is
  // not accepted from a request.
  const std::vector<Case> cases = {
      {R"({"event":"drag-enter","payload":null})", 200},
      {R"({"event":"drag-leave"})", 200},
      {R"({"event":"drag-drop","payload":{"paths":["/a.dsf","/b c.dff"]}})", 200},
      {R"({"event":"drag-enter","payload":{"paths":[]}})", 200},
      {R"({"event":"drag-drop"})", 400},
      {R"({"event":"drag-drop","payload":{"paths":"/a.dsf"}})", 400},
      {R"({"event":"drag-drop","payload":{"paths":["/a.dsf",3]}})", 400},
      {R"({"event":"drag-drop","payload":[]})", 400},
      {R"({"event":"author-progress","payload":null})", 400},
      {R"({"event":7})", 400},
      {R"({"payload":{"paths":[]}})", 400},
      {R"({"event":"drag-enter"} x)", 400},
      {"[]", 400},
      {"", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(post("/shell-event", c.body).status, c.status);
  }
  // The media type is checked here too: the same body passes as JSON.
  EXPECT_EQ(post("/shell-event", R"({"event":"drag-leave"})", "text/plain").status, 415);
}

// Without a window its commands answer null; --fail refuses a command without
// running it; --delay holds the answer.
TEST_F(LocalServerTest, WindowCommandsFailuresAndDelays) {
  // A second server with its own options, sharing the router with the fixture's server.
  LocalServer::Options options = serving(root_.file("site"));
  options.fail["echo"] = "it said \"no\"";
  options.delay_ms["boom"] = 150;
  LocalServer tuned(options, served_.invoker(), served_.dialogs);
  auto port = tuned.listen();
  ASSERT_TRUE(port.has_value());
  const std::string host = "127.0.0.1:" + std::to_string(*port);
  const auto call = [&](const std::string& body) {
    return tuned.respond(request("POST", "/invoke", host, "application/json", body)).body;
  };
  // Neither this command nor the next is registered in ServedRouter, where it would end as "not
  // found". The null therefore comes from the server itself.
  EXPECT_EQ(call(R"({"cmd":"help_panel","args":{"open":true,"panel":420}})"), R"({"ok":true,"value":null})");
  EXPECT_EQ(call(R"({"cmd":"fit_window_to_list","args":{"need":12}})"), R"({"ok":true,"value":null})");
  // The configured text becomes the error, with its quotes escaped for JSON. The argument is
  // valid, so without the option this call would succeed.
  EXPECT_EQ(call(R"({"cmd":"echo","args":{"text":"hi"}})"), R"({"ok":false,"error":"it said \"no\""})");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(call(R"({"cmd":"boom"})"), R"({"ok":false,"error":"it broke"})");
  // Just the lower bound is checked, since an upper one would depend on how busy the machine is.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
  // Goes to the fixture's server, where echo still works: a configured failure belongs to one
  // server and leaves the shared router alone.
  EXPECT_EQ(post("/invoke", R"({"cmd":"echo","args":{"text":"hi"}})").body, R"({"ok":true,"value":"hi"})");
}

TEST_F(LocalServerTest, DialogAnswersReplaceTheScript) {
  // The entries are used up in order: the first pick gets the path, the second the null. The third
  // finds the script empty and gets null as well.
  EXPECT_EQ(post("/dialog-answers", R"(["/a.dff", null])").status, 200);
  EXPECT_EQ(post("/invoke", R"({"cmd":"pick"})").body, R"({"ok":true,"value":"/a.dff"})");
  EXPECT_EQ(post("/invoke", R"({"cmd":"pick"})").body, R"({"ok":true,"value":null})");
  EXPECT_EQ(post("/invoke", R"({"cmd":"pick"})").body, R"({"ok":true,"value":null})");
  const HttpResponse bad = post("/dialog-answers", R"({"a":1})");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(post("/dialog-answers", R"([["/x","/y"], 3])").status, 400);
}

// ---- over a real socket ----------------------------------------------------

int connect_to(std::uint16_t port) {
  // Returns a connected descriptor that the caller must close, or -1 when the connection fails.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  // Receiving gives up after five seconds, so a silent server cannot hang the read loops below.
  timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return fd;
}

// Returns what has arrived once stop is in it, or when the stream ends, fails or times out. Bytes
// received after stop are part of the result, so a later call will not see them.
std::string read_until(int fd, std::string_view stop) {
  std::string got;
  char buf[4096];
  // The whole text is searched again after each read, because stop may be split between two of
  // them.
  while (got.find(stop) == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// Closes the sending side after the request, so the server sees the end of a request that was cut
// short. MSG_NOSIGNAL turns a write to an already closed connection into an error instead of a
// signal that would end the process.
std::string round_trip(std::uint16_t port, const std::string& wire) {
  const int fd = connect_to(port);
  if (fd < 0) return "no connection";
  ::send(fd, wire.data(), wire.size(), MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  // A stop text that no response here is expected to contain, so the read goes on until the server
  // closes.
  std::string got = read_until(fd, "\x01never");
  ::close(fd);
  return got;
}

TEST_F(LocalServerTest, ASocketSurvivesMalformedHeadsAndStreamsEvents) {
  // serve() keeps its thread until stop() is called, so the requests come from the test's own
  // thread.
  std::thread serving([this] { server_->serve(); });
  for (const std::string& wire : {std::string("\x16\x03\x01garbage\r\n\r\n"), std::string("GET / HTTP/9.9\r\n\r\n"),
                                  "GET / HTTP/1.1\r\nX: " + std::string(70000, 'x') + "\r\n\r\n",
                                  std::string("GET / HTTP/1.1\r\nHost: 127.0.0.1:") /* cut short */}) {
    const std::string got = round_trip(port_, wire);
    // Closing without a word is accepted for bad input. If there is an answer, it must be a 4xx or
    // 5xx.
    if (!got.empty()) {
      EXPECT_TRUE(got.starts_with("HTTP/1.1 4") || got.starts_with("HTTP/1.1 5")) << got.substr(0, 40);
    }
  }
  const std::string body = R"({"cmd":"echo","args":{"text":"up"}})";
  // A correct request after the bad ones shows that the server still works.
  const std::string ok = round_trip(port_, "POST /invoke HTTP/1.1\r\nHost: " + host_ +
                                               "\r\nContent-Type: application/json\r\nContent-Length: " +
                                               std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_TRUE(ok.starts_with("HTTP/1.1 200 OK\r\n")) << ok;
  EXPECT_TRUE(ok.ends_with(R"({"ok":true,"value":"up"})")) << ok;
  EXPECT_EQ(ok.find("Access-Control"), std::string::npos);

  const int stream = connect_to(port_);
  ASSERT_GE(stream, 0);
  const std::string open = "GET /events HTTP/1.1\r\nHost: localhost:" + std::to_string(port_) + "\r\n\r\n";
  ::send(stream, open.data(), open.size(), MSG_NOSIGNAL);
  // Waits for the greeting before publishing, so that the stream is known to be open when the
  // event is sent. In an event stream a line starting with a colon is a comment, which page
  // scripts do not see.
  EXPECT_NE(read_until(stream, ": connected\n\n").find("text/event-stream"), std::string::npos);
  server_->publish("author-progress", JsonText{R"({"stage":"encoding"})"});
  EXPECT_NE(read_until(stream, "\n\n").find("event: author-progress\ndata: {\"stage\":\"encoding\"}\n\n"),
            std::string::npos);
  // Has to come before the join, which would otherwise wait for a serve() that does not return.
  server_->stop();
  EXPECT_EQ(read_until(stream, "\x01never"), "");  // the stream ends
  ::close(stream);
  serving.join();
}

}  // namespace
}  // namespace velnomar::gui
