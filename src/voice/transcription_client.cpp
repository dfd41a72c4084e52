// The only file that includes Boost.Beast: it is slow to compile.
#include "src/voice/transcription_client.h"

#include <pthread.h>
#include <sodium.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <optional>

#include "src/voice/transcription_format.h"

namespace kova::voice {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace ws = boost::beast::websocket;
using tcp = net::ip::tcp;

namespace {

struct Target {
  tcp::endpoint endpoint;
  std::string host;  // the Host header: address and port as given
};

Result<Target> parse_address(const std::string& address) {
  using R = Result<Target>;
  const std::string scheme = "ws://";
  if (address.compare(0, scheme.size(), scheme) != 0) return R::failure("not a ws:// address");
  std::string rest = address.substr(scheme.size());
  if (auto slash = rest.find('/'); slash != std::string::npos) rest.resize(slash);
  auto colon = rest.rfind(':');
  if (colon == std::string::npos) return R::failure("address without a port");
  std::string host = rest.substr(0, colon), port = rest.substr(colon + 1);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  boost::system::error_code ec;
  auto ip = net::ip::make_address(host, ec);
  unsigned long p = port.empty() || port.size() > 5 ? 0 : std::strtoul(port.c_str(), nullptr, 10);
  if (ec || p == 0 || p > 65535 || port.find_first_not_of("0123456789") != std::string::npos)
    return R::failure("not a literal address and port: " + rest);
  return Target{tcp::endpoint(ip, static_cast<unsigned short>(p)), rest};
}

// Runs the context until `done` is set (the operation's own timer bounds it).
void run_until(net::io_context& ioc, const bool& done) {
  ioc.restart();
  while (!done && ioc.run_one() > 0) {
  }
}

}  // namespace

Result<std::string> transcribe_via_backend(const std::string& address, const std::string& audio_base64,
                                           const std::string& mime_type, const CancelToken& token,
                                           const TranscriptionLimits& limits) {
  const std::string id = next_transcription_request_id();
  std::string frame = transcribe_request_frame(id, audio_base64, mime_type);
  auto fail = [](std::string text) { return Result<std::string>::failure(std::move(text)); };

  auto target = parse_address(address);
  if (!target) return fail("ws connect: " + target.error);

  net::io_context ioc;
  ws::stream<beast::tcp_stream> stream(ioc);
  auto& tcp_layer = beast::get_lowest_layer(stream);
  boost::system::error_code ec;
  bool done = false;

  tcp_layer.expires_after(limits.connect);
  tcp_layer.async_connect(target.value->endpoint, [&](boost::system::error_code e) { ec = e, done = true; });
  run_until(ioc, done);
  if (ec) return fail("ws connect: " + ec.message());

  // No limit of the stream's own: a message over max_frame is dropped piece by piece below.
  stream.read_message_max(0);
  stream.set_option(
      ws::stream_base::decorator([](ws::request_type& req) { req.set(beast::http::field::user_agent, "Kovabox"); }));
  tcp_layer.expires_after(limits.connect);
  done = false;
  stream.async_handshake(target.value->host, "/", [&](boost::system::error_code e) { ec = e, done = true; });
  run_until(ioc, done);
  if (ec) return fail("ws connect: " + ec.message());

  stream.text(true);
  // One frame, written in large pieces: the request is megabytes of Base64.
  stream.auto_fragment(false);
  stream.write_buffer_bytes(1 << 20);
  tcp_layer.expires_after(limits.send);
  done = false;
  stream.async_write(net::buffer(frame), [&](boost::system::error_code e, std::size_t) { ec = e, done = true; });
  run_until(ioc, done);
  if (ec) return fail("ws send: " + ec.message());
  std::string().swap(frame);
  tcp_layer.expires_never();

  // A close frame without code or reason, written straight to the socket so that nothing waits
  // for the sidecar's side of the closing handshake; then the connection is dropped.
  auto close_and_drop = [&] {
    unsigned char close_frame[6] = {0x88, 0x80, 0, 0, 0, 0};
    randombytes_buf(close_frame + 2, 4);
    boost::system::error_code ignored;
    auto& sock = tcp_layer.socket();
    sock.non_blocking(true, ignored);
    net::write(sock, net::buffer(close_frame), ignored);
    sock.shutdown(tcp::socket::shutdown_both, ignored);
    sock.close(ignored);
  };

  const auto deadline = std::chrono::steady_clock::now() + limits.wait;
  beast::flat_buffer buffer;
  bool reading = false, read_done = false;
  bool oversized = false;  // the message being read is over the cap: its pieces are dropped
  constexpr std::size_t kPiece = 64 * 1024;
  for (;;) {
    // Looked at on every turn: a sidecar busy sending other frames must not keep the wait going.
    if (token && token->load()) {
      close_and_drop();
      return fail(kCancelled);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      close_and_drop();
      return fail(kTranscriptionTimeout);
    }
    if (!reading) {
      reading = true;
      read_done = false;
      stream.async_read_some(buffer, kPiece,
                             [&](boost::system::error_code e, std::size_t) { ec = e, read_done = true; });
    }
    ioc.restart();
    ioc.run_for(limits.poll);
    if (!read_done) continue;
    reading = false;
    if (ec == ws::error::closed) return fail(kClosedUnexpectedly);
    if (ec) return fail("ws read: " + ec.message());
    if (!oversized && buffer.size() > limits.max_frame) {
      // Our answer is small; one this large that names our request is refused, not awaited.
      const std::string quoted = "\"" + id + "\"";
      if (stream.got_text() && beast::buffers_to_string(buffer.data()).find(quoted) != std::string::npos) {
        close_and_drop();
        return fail("ws read: the answer is larger than " + std::to_string(limits.max_frame) + " bytes");
      }
      oversized = true;
    }
    if (oversized || !stream.got_text()) buffer.consume(buffer.size());
    if (!stream.is_message_done()) continue;
    if (oversized || !stream.got_text()) {
      // Not an answer to us (binary, or larger than any answer): skipped, whole.
      oversized = false;
      buffer.consume(buffer.size());
      continue;
    }
    std::string text = beast::buffers_to_string(buffer.data());
    buffer.consume(buffer.size());
    FrameVerdict v = classify_frame(text, id);
    if (v.kind == FrameVerdict::Kind::Skip) continue;
    // A frame that is not JSON ends the call as it is; a matching response gets a close frame.
    if (v.kind != FrameVerdict::Kind::Invalid) close_and_drop();
    if (v.kind != FrameVerdict::Kind::Transcript) return fail(std::move(v.text));
    return Result<std::string>::success(std::move(v.text));
  }
}

void transcription_worker(TranscriptionJob job, const TranscriptionLimits& limits) {
  std::string audio = encode_wav_base64(job.samples);
  Recording().swap(job.samples);
  auto r = transcribe_via_backend(job.address, audio, "audio/wav", job.token, limits);
  job.reply.send(r ? CoordinatorMessage::done(job.id, std::move(*r.value))
                   : CoordinatorMessage::failed(job.id, std::move(r.error)));
}

void start_transcription_thread(TranscriptionJob job) {
  std::thread([job = std::move(job)]() mutable {
    pthread_setname_np(pthread_self(), "voice-transcribe");
    transcription_worker(std::move(job));
  }).detach();
}

}  // namespace kova::voice
