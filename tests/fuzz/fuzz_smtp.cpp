// The SMTP replies: a loopback peer answers one delivery with the input's
// bytes as everything the server says.
#include <string>

#include "platform/smtp/smtp.h"
#include "tests/fuzz/fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::LoopbackPeer& peer = fuzz::Peer();
  peer.Serve(data, size);
  SmtpDelivery delivery;
  delivery.server = "127.0.0.1:" + std::to_string(peer.Port());
  delivery.heloName = "computer";
  delivery.sender = "Alerts <alerts@example.org>";
  delivery.recipients = {"one@example.org", "two@example.org"};
  SmtpOutcome outcome;
  SmtpSend(delivery, "Subject: alert\r\n\r\nA line.\r\n.A dotted line.\r\n", &outcome);
  peer.Finish();
  return 0;
}
