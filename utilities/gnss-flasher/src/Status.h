#pragma once
// Results of the flashing steps, printed as "upgrade fail. ret=%d".

namespace gnss_flasher {

enum Status : int {
    STATUS_OK = 0,
    STATUS_XMODEM_TOO_MANY_NAKS = -201,      // more than 10000 NAKs for one block
    STATUS_SHORT_WRITE = -202,               // the port took fewer bytes than written
    STATUS_XMODEM_TOO_MANY_OTHER = -203,     // more than 10000 unexpected answer bytes for one block
    STATUS_XMODEM_SILENT = -204,             // no answer byte at all for kXmodemSilenceMs during a transfer
    STATUS_XMODEM_TOO_MANY_RESTARTS = -205,  // the receiver asked for block 1 again more than 10 times
    STATUS_XMODEM_EOT_REFUSED = -206,        // more than 10 answers other than ACK to the EOT
    STATUS_RESET_WRITE = -301,               // a write failed during the reset by command
    STATUS_RESET_UNCONFIRMED = -302,         // the receiver never confirmed the command
    STATUS_HANDSHAKE_WRITE = -303,
    STATUS_HANDSHAKE_SILENT = -304,  // no "YC" to the boot handshake
    STATUS_NO_LOADER_PROMPT = -306,
    STATUS_TEXT_NEVER_CAME = -307,  // the awaited text did not come within 8191 reads
    STATUS_TEXT_SILENT = -308,      // the port stayed silent for 1 s while a text was awaited
};

}  // namespace gnss_flasher
