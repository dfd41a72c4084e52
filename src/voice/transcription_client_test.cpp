#include "src/voice/transcription_client.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "src/voice/transcription_format.h"

namespace kova::voice {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;
using Ws = websocket::stream<tcp::socket>;

// One connection on a loopback port: `raw` gets the plain socket, `serve` a WebSocket after the
// handshake together with the request text.
struct Server {
  net::io_context ioc;
  tcp::acceptor acceptor{ioc, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)};
  std::thread thread;
  std::string request;
  std::promise<std::chrono::steady_clock::time_point> closed_at;  // when the client's close arrived
  std::promise<void> request_read;                                // the request has come in

  std::string address() { return "ws://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()); }

  void raw(std::function<void(tcp::socket&)> fn) {
    thread = std::thread([this, fn] {
      tcp::socket s(ioc);
      acceptor.accept(s);
      fn(s);
    });
  }
  void serve(std::function<void(Ws&, Server&)> fn) {
    thread = std::thread([this, fn] {
      Ws ws(ioc);
      acceptor.accept(ws.next_layer());
      ws.accept();
      beast::flat_buffer b;
      ws.read(b);
      request = beast::buffers_to_string(b.data());
      request_read.set_value();
      fn(ws, *this);
    });
  }
  // Answers the request with `body` placed after {"kind":"response","id":<id>,.
  static void reply(Ws& ws, Server& s, const std::string& body) {
    std::string id = nlohmann::json::parse(s.request)["id"];
    ws.text(true);
    ws.write(net::buffer("{\"kind\":\"response\",\"id\":\"" + id + "\"," + body + "}"));
  }
  // The same for a client that may hang up while it is written: the failed write is no fault here.
  static void reply(Ws& ws, Server& s, const std::string& body, boost::system::error_code& ec) {
    std::string id = nlohmann::json::parse(s.request)["id"];
    ws.text(true);
    ws.write(net::buffer("{\"kind\":\"response\",\"id\":\"" + id + "\"," + body + "}"), ec);
  }
  // Waits for the client's close frame and notes when it came.
  static void await_close(Ws& ws, Server& s) {
    bool seen = false;
    ws.control_callback([&](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::close && !seen) {
        seen = true;
        s.closed_at.set_value(std::chrono::steady_clock::now());
      }
    });
    beast::flat_buffer b;
    boost::system::error_code ec;
    ws.read(b, ec);
  }
  ~Server() {
    if (thread.joinable()) thread.join();
  }
};

// The transcript or the failure text, as the coordinator's message carries it.
std::string text_of(const Result<std::string>& r) { return r ? *r.value : r.error; }

// The real limits, so a loaded machine never runs into one; the cases about a limit set their own.
Result<std::string> call(Server& s, CancelToken token = make_cancel_token(), TranscriptionLimits l = {}) {
  return transcribe_via_backend(s.address(), "UklGRg==", "audio/wav", token, l);
}

TEST(TranscriptionClient, RefusedConnectionUsesUpItsIdAndTheNextRequestIsExact) {
  auto token = make_cancel_token();
  // A port that was just free: nothing listens there.
  std::string address;
  {
    net::io_context ioc;
    tcp::acceptor a(ioc, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    address = "ws://127.0.0.1:" + std::to_string(a.local_endpoint().port());
  }
  auto r = transcribe_via_backend(address, "x", "audio/wav", token, TranscriptionLimits{});
  EXPECT_FALSE(r);
  EXPECT_EQ(r.error, "ws connect: Connection refused");

  Server s;
  s.serve([](Ws& ws, Server& s) {
    Server::reply(ws, s, R"("result":{"text":"hello","sendMode":"edit"})");
    Server::await_close(ws, s);
  });
  auto ok = call(s);
  EXPECT_TRUE(ok) << ok.error;
  EXPECT_EQ(text_of(ok), "hello");
  s.thread.join();
  EXPECT_EQ(
      s.request,
      R"({"channel":"speech.transcribe","id":"rv_2","kind":"request","params":{"audio":"UklGRg==","mimeType":"audio/wav","sendMode":"edit"}})");
  EXPECT_EQ(s.closed_at.get_future().wait_for(0s), std::future_status::ready);
}

TEST(TranscriptionClient, AnswersAndFailures) {
  struct Case {
    const char* name;
    std::function<void(Ws&, Server&)> serve;
    bool ok;
    std::string text;
  };
  const Case cases[] = {
      {"skips events and other ids",
       [](Ws& ws, Server& s) {
         ws.text(true);
         ws.write(net::buffer(std::string(R"({"kind":"event","channel":"config.onConfig","data":{}})")));
         ws.write(net::buffer(std::string(R"({"kind":"response","id":"rv_0","result":{"text":"not ours"}})")));
         ws.binary(true);
         ws.write(net::buffer(std::string("\x01\x02", 2)));
         ws.ping({});
         Server::reply(ws, s, R"("result":{"text":"ours"})");
       },
       true, "ours"},
      {"error wins", [](Ws& ws, Server& s) { Server::reply(ws, s, R"("error":"quota","result":{"text":"x"})"); }, false,
       "quota"},
      {"empty transcript", [](Ws& ws, Server& s) { Server::reply(ws, s, R"("error":null,"result":{"text":""})"); },
       true, ""},
      {"text is a number", [](Ws& ws, Server& s) { Server::reply(ws, s, R"("result":{"text":5})"); }, false,
       kUnexpectedFormat},
      {"text missing", [](Ws& ws, Server& s) { Server::reply(ws, s, R"("result":{})"); }, false, kUnexpectedFormat},
      {"close frame first", [](Ws& ws, Server&) { ws.close(websocket::close_code::normal); }, false,
       kClosedUnexpectedly},
  };
  for (const auto& c : cases) {
    Server s;
    s.serve([&c](Ws& ws, Server& s) {
      c.serve(ws, s);
      boost::system::error_code ec;
      beast::flat_buffer b;
      ws.read(b, ec);  // until the client goes
    });
    auto r = call(s);
    EXPECT_EQ(r.ok(), c.ok) << c.name;
    EXPECT_EQ(text_of(r), c.text) << c.name;
  }
}

TEST(TranscriptionClient, BrokenPeers) {
  struct Case {
    const char* name;
    std::function<void(Server&)> start;  // sets the peer going
    std::string prefix;                  // how the failure's text starts
  };
  const Case cases[] = {
      {"words instead of JSON",
       [](Server& s) {
         s.serve([](Ws& ws, Server&) {
           ws.text(true);
           ws.write(net::buffer(std::string("plain words")));
           boost::system::error_code ec;
           beast::flat_buffer b;
           ws.read(b, ec);
         });
       },
       "json parse: "},
      {"the connection drops without a close frame",
       [](Server& s) { s.serve([](Ws& ws, Server&) { ws.next_layer().close(); }); }, "ws read: "},
      {"an answer larger than the cap",
       [](Server& s) {
         s.serve([](Ws& ws, Server& s) {
           // The client hangs up once past its cap, often while this is still being written.
           boost::system::error_code ec;
           Server::reply(ws, s, "\"result\":{\"text\":\"" + std::string(2 << 20, 'a') + "\"}", ec);
           beast::flat_buffer b;
           ws.read(b, ec);
         });
       },
       "ws read: "},
      {"a redirect is not followed",
       [](Server& s) {
         s.raw([](tcp::socket& sock) {
           net::streambuf b;
           boost::system::error_code ec;
           net::read_until(sock, b, "\r\n\r\n", ec);
           net::write(sock,
                      net::buffer(std::string("HTTP/1.1 302 Found\r\nLocation: ws://127.0.0.1:9/\r\n"
                                              "Content-Length: 0\r\n\r\n")),
                      ec);
           std::this_thread::sleep_for(100ms);
         });
       },
       "ws connect: "},
  };
  for (const auto& c : cases) {
    Server s;
    c.start(s);
    auto r = call(s);
    EXPECT_FALSE(r) << c.name;
    EXPECT_EQ(r.error.rfind(c.prefix, 0), 0u) << c.name << ": " << r.error;
  }
}

// Accepts TCP and never answers the handshake.
TEST(TranscriptionClient, APeerSilentAfterConnectingMeetsTheConnectLimit) {
  Server s;
  // The peer stays silent until the call has returned: only the client's own limit can end it.
  std::promise<void> returned;
  auto peer_may_go = returned.get_future().share();
  s.raw([peer_may_go](tcp::socket&) { peer_may_go.wait_for(60s); });
  TranscriptionLimits l;
  l.connect = 400ms;
  auto r = call(s, make_cancel_token(), l);
  returned.set_value();
  EXPECT_FALSE(r);
  EXPECT_EQ(r.error.rfind("ws connect: ", 0), 0u) << r.error;
}

TEST(TranscriptionClient, CancelSendsACloseFrameSoon) {
  Server s;
  s.serve([](Ws& ws, Server& s) { Server::await_close(ws, s); });
  auto token = make_cancel_token();
  auto closed = s.closed_at.get_future();
  auto request_read = s.request_read.get_future();
  auto result = std::async(std::launch::async, [&] { return call(s, token); });
  ASSERT_EQ(request_read.wait_for(60s), std::future_status::ready);  // the call waits for its answer
  auto cancelled_at = std::chrono::steady_clock::now();
  token->store(true);
  ASSERT_EQ(closed.wait_for(2s), std::future_status::ready);
  EXPECT_LT(closed.get() - cancelled_at, 1000ms);  // one 250 ms poll, with room for a loaded machine
  auto r = result.get();
  EXPECT_FALSE(r);
  EXPECT_EQ(r.error, kCancelled);
}

TEST(TranscriptionClient, ASilentServerTimesOut) {
  Server s;
  s.serve([](Ws& ws, Server& s) { Server::await_close(ws, s); });
  TranscriptionLimits l;
  l.wait = 600ms;
  auto begin = std::chrono::steady_clock::now();
  auto r = call(s, make_cancel_token(), l);
  EXPECT_FALSE(r);
  EXPECT_EQ(r.error, kTranscriptionTimeout);
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 600ms);
  EXPECT_EQ(s.closed_at.get_future().wait_for(2s), std::future_status::ready);
}

// A sidecar that keeps sending events and never answers: the deadline and the cancel still end
// the wait, soon after they fall due, however busy the connection is.
TEST(TranscriptionClient, DeadlineAndCancelWhileEventsStream) {
  struct Case {
    const char* name;
    std::chrono::milliseconds wait, cancel_after;  // cancel_after 0: no cancel
    std::string expected;
  };
  const Case cases[] = {
      {"deadline", 1000ms, 0ms, kTranscriptionTimeout},
      {"cancel", 120000ms, 300ms, kCancelled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Server s;
    std::atomic<bool> stop{false};
    s.serve([&stop](Ws& ws, Server&) {
      ws.text(true);
      boost::system::error_code ec;
      // One event every 50 ms for up to 20 s, until the client hangs up.
      for (int i = 0; i < 400 && !stop && !ec; ++i) {
        ws.write(net::buffer(std::string(R"({"kind":"event","channel":"session.update","data":{"n":)") +
                             std::to_string(i) + "}}"),
                 ec);
        std::this_thread::sleep_for(50ms);
      }
    });
    auto token = make_cancel_token();
    TranscriptionLimits l;
    l.wait = c.wait;
    auto request_read = s.request_read.get_future();
    auto begin = std::chrono::steady_clock::now();
    auto result = std::async(std::launch::async, [&] { return call(s, token, l); });
    ASSERT_EQ(request_read.wait_for(60s), std::future_status::ready);
    if (c.cancel_after.count() > 0) {
      std::this_thread::sleep_for(c.cancel_after);
      token->store(true);
    }
    auto r = result.get();
    const auto took = std::chrono::steady_clock::now() - begin;
    stop = true;
    EXPECT_FALSE(r);
    EXPECT_EQ(r.error, c.expected);
    // One poll past what is due, with room for a loaded machine; the events went on for 20 s.
    const auto due = c.cancel_after.count() > 0 ? c.cancel_after : c.wait;
    EXPECT_LT(took, due + 1500ms);
  }
}

TEST(TranscriptionClient, WorkerReportsWithItsTranscriptionId) {
  Server s;
  s.serve([](Ws& ws, Server& s) { Server::reply(ws, s, R"("result":{"text":"hi"})"); });
  auto q = std::make_shared<MessageQueue>();
  TranscriptionJob job{42, Recording(16000, 0.5f), s.address(), make_cancel_token(), MessageSender(q)};
  transcription_worker(std::move(job), TranscriptionLimits{});
  auto c = q->pop_for(1s);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->kind, CoordinatorMessage::Kind::TranscriptionDone);
  EXPECT_EQ(c->transcription, 42u);
  EXPECT_EQ(c->transcript, "hi");
  s.thread.join();
  auto params = nlohmann::json::parse(s.request)["params"];
  EXPECT_EQ(params["audio"], encode_wav_base64(Recording(16000, 0.5f)));
}

// Frames the sidecar pushes on the connection before the answer, however large or deep, are
// skipped; a large one is dropped as it streams, never held whole.
TEST(TranscriptionClient, LargeAndDeepFramesBeforeTheAnswerAreSkipped) {
  auto peak_kib = [] {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
  };
  // A text message of `bytes`, written in 64 KiB fragments made as they go.
  auto stream_event = [](Ws& ws, std::size_t bytes) {
    ws.text(true);
    const std::string head = R"({"kind":"event","channel":"log","data":")";
    ws.write_some(false, net::buffer(head));
    std::string piece(64 * 1024, 'x');
    for (std::size_t sent = head.size(); sent + piece.size() + 2 < bytes; sent += piece.size())
      ws.write_some(false, net::buffer(piece));
    ws.write_some(true, net::buffer(std::string("\"}")));
  };
  struct Case {
    const char* name;
    std::function<void(Ws&, Server&)> serve;
    bool ok;
    std::string text;
  };
  const Case cases[] = {
      {"a 2 MiB event",
       [&](Ws& ws, Server& s) {
         stream_event(ws, 2 << 20);
         Server::reply(ws, s, R"("result":{"text":"ours"})");
       },
       true, "ours"},
      {"a 256 MiB event",
       [&](Ws& ws, Server& s) {
         stream_event(ws, std::size_t(256) << 20);
         Server::reply(ws, s, R"("result":{"text":"ours"})");
       },
       true, "ours"},
      {"an event nested 10,000 deep",
       [](Ws& ws, Server& s) {
         ws.text(true);
         ws.write(net::buffer(R"({"kind":"event","data":)" + std::string(10000, '[') + std::string(10000, ']') + "}"));
         Server::reply(ws, s, R"("result":{"text":"ours"})");
       },
       true, "ours"},
      {"deep and not JSON",
       [](Ws& ws, Server&) {
         ws.text(true);
         ws.write(net::buffer(std::string(10000, '[') + "x"));
       },
       false, "json parse: "},
      {"an answer over the cap",
       [](Ws& ws, Server& s) { Server::reply(ws, s, "\"result\":{\"text\":\"" + std::string(2 << 20, 'a') + "\"}"); },
       false, "ws read: the answer is larger than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    const long before = peak_kib();
    Server s;
    s.serve([&c](Ws& ws, Server& s) {
      try {
        c.serve(ws, s);
      } catch (const boost::system::system_error&) {
        return;  // the client went first (it refused a large answer), as it may
      }
      boost::system::error_code ec;
      beast::flat_buffer b;
      ws.read(b, ec);  // until the client goes
    });
    TranscriptionLimits l;
    l.wait = 60s;  // only the frames decide here
    auto r = call(s, make_cancel_token(), l);
    EXPECT_EQ(r.ok(), c.ok) << c.name;
    EXPECT_EQ(text_of(r).substr(0, c.text.size()), c.text) << c.name << ": " << text_of(r).substr(0, 200);
    // Neither side held a large message whole (the deep one is small).
    EXPECT_LT(peak_kib() - before, 64 * 1024) << c.name;
  }
}

}  // namespace
}  // namespace kova::voice
