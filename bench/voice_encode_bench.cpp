// Encoding a 180 s recording (WAV, Base64, request frame) and sending it to a loopback
// WebSocket peer that answers at once, against Base64-encoding the same WAV bytes alone.
//
//   voice_encode_bench [--runs N]
#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "src/voice/transcription_client.h"
#include "src/voice/transcription_format.h"

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  int runs = 5;
  for (int i = 1; i + 1 < argc; i += 2)
    if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);

  net::io_context ioc;
  // Port 0 lets the system pick a free port, which is read back for the address. The acceptor
  // already listens when the thread starts, so the client may connect before accept is called.
  tcp::acceptor acceptor(ioc, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
  const std::string address = "ws://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());
  // The peer serves one connection per run and then ends, so the join below returns only after as
  // many connections as there are runs.
  std::thread server([&] {
    for (int r = 0; r < runs; ++r) {
      websocket::stream<tcp::socket> ws(ioc);
      acceptor.accept(ws.next_layer());
      ws.accept();
      // The limit is raised above Beast's default of 16 MiB to leave room for a whole recording in
      // one message.
      ws.read_message_max(64u << 20);
      beast::flat_buffer b;
      ws.read(b);
      std::string req = beast::buffers_to_string(b.data());
      // The 6 is the length of the text searched for, so at is the first character of the id:
      // "id":"a1" gives a1. It needs a request written without a space after the colon.
      auto at = req.find("\"id\":\"") + 6;
      std::string id = req.substr(at, req.find('"', at) - at);
      ws.write(net::buffer("{\"kind\":\"response\",\"id\":\"" + id + "\",\"result\":{\"text\":\"ok\"}}"));
      boost::system::error_code ec;
      // This read waits for the client to close. The error code takes the end of the connection,
      // which would otherwise throw and end the program from this thread.
      ws.read(b, ec);
    }
  });

  // 180 s at 16 kHz is 2,880,000 samples.
  std::vector<float> samples(180 * 16000);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(0.3 * std::sin(i * 0.05));
  // Made outside the timed part, so the Base64 figure holds no WAV work.
  const std::string wav = kova::voice::encode_wav(samples);

  double best_send = 1e9, best_b64 = 1e9;
  for (int r = 0; r < runs; ++r) {
    auto t0 = Clock::now();
    // The timed span runs from the raw samples through the connection and handshake to the answer.
    std::string audio = kova::voice::encode_wav_base64(samples);
    auto out = kova::voice::transcribe_via_backend(address, audio, "audio/wav", kova::voice::make_cancel_token());
    best_send = std::min(best_send, std::chrono::duration<double>(Clock::now() - t0).count());
    if (!out) std::printf("send failed: %s\n", out.error.c_str());

    t0 = Clock::now();
    std::string alone = kova::voice::base64_encode(wav);
    best_b64 = std::min(best_b64, std::chrono::duration<double>(Clock::now() - t0).count());
    // Both strings encode the same WAV, so different lengths would mean the ratio compares unequal
    // work.
    if (alone.size() != audio.size()) std::printf("size mismatch\n");
  }
  server.join();
  // Base64 writes 4 characters for each 3 bytes begun: 10 bytes make 4 groups, so 16 characters.
  std::printf("recording: 180 s, WAV %.1f MB, Base64 %.1f MB, best of %d runs\n", wav.size() / 1e6,
              4.0 * ((wav.size() + 2) / 3) / 1e6, runs);
  std::printf("encode and send: %.1f ms\n", best_send * 1e3);
  std::printf("Base64 alone:    %.1f ms\n", best_b64 * 1e3);
  std::printf("ratio: %.2f x (goal < 2)\n", best_send / best_b64);
  return 0;
}
