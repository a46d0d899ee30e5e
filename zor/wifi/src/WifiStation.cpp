/*
 * Drives wpa_supplicant over two control connections, one for commands and their replies, one for
 * events. A request such as wpa_scan takes `mu`, marks its finished byte pending, sets `seq` and
 * `wstate`, sends the first command and returns. The event loop then reads each reply, and
 * handle_conn_ctrl sends the next command for the current state until the sequence records its
 * result and goes idle. Callers block in wpa_wait on the `changed` condition until their byte is
 * decided. One sequence runs at a time, each step has a deadline, and events for the callback are
 * queued under `mu` and delivered after it is released.
 */
#include "WifiStation.h"

#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "WpaContext.h"
#include "runtime/Log.h"

namespace zor {
namespace {

using namespace std::chrono_literals;

// Stored in the epoll data to mark which connection is ready; a tag stays valid when a connection
// is closed and opened anew, where a pointer would not.
enum : uint32_t { TAG_CONN = 1, TAG_MON = 2 };

/// How long the supplicant may take to answer one command, and to report a scan's results or the end of a
/// connection attempt; past that the sequence fails.
constexpr auto kReplyTimeout = 5s;
// Counted from the accepted SCAN to the event that announces the results.
constexpr auto kScanTimeout = 20s;
// Counted from the accepted ENABLE_NETWORK to the event that tells how the attempt ended.
constexpr auto kConnectTimeout = 30s;
/// A busy supplicant ("FAIL-BUSY") is asked again this often, this many times.
constexpr auto kBusyPause = 1s;
// The first SCAN is not counted, so a supplicant that stays busy receives six in all.
constexpr int kBusyRetries = 5;
/// How long a scan or a disconnect waits for the sequence in progress.
constexpr auto kIdleWait = 40s;
// The poll interval of interfaces other than wlan0, and so the delay with which their deadlines
// are noticed.
constexpr int kLoopWaitMs = 10;
constexpr size_t kMaxResultLine = 511;

// A prefix test, so the line end of a reply does not matter: "OK\n" passes and "FAIL\n" does not.
bool isOk(std::string_view reply) {
    return reply.size() > 1 && reply.starts_with("OK");
}

// Shortens the view from its end only. The start stays the same, which lets the log calls pair the
// trimmed size with the untrimmed reply.data().
std::string_view trimEnd(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    return text;
}

/// The value of a whole "key=value" field of a blank-separated event text.
std::optional<std::string_view> fieldValue(std::string_view text, std::string_view key) {
    while (!text.empty()) {
        const size_t end = text.find(' ');
        std::string_view field = text.substr(0, end);
        // The supplicant brackets the last fields of an event: "completed [id=0 id_str=]".
        if (field.starts_with('[')) {
            // The brackets are stripped one by one because the blank inside them splits the pair:
            // the example arrives as "[id=0" and "id_str=]".
            field.remove_prefix(1);
        }
        if (field.ends_with(']')) {
            field.remove_suffix(1);
        }
        // The '=' must follow the key directly, so "id" matches "id=0" but not "id_str=". A key
        // with nothing behind its '=' gives an empty value, not nullopt.
        if (field.size() > key.size() && field.starts_with(key) && field[key.size()] == '=') {
            return field.substr(key.size() + 1);
        }
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return std::nullopt;
}

// Accepts digits only, after the line end is trimmed: "3\n" gives 3, while "FAIL\n", "-1" and an
// empty reply give nullopt.
std::optional<int> parseId(std::string_view text) {
    text = trimEnd(text);
    // Nine digits reach 999999999 at most, which fits an int, so the sum below cannot overflow.
    if (text.empty() || text.size() > 9) {
        return std::nullopt;
    }
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

/// Printable text without control characters or line ends, which would end or change a command.
bool isCleanText(std::string_view text) {
    for (const char c : text) {
        // The cast matters where char is signed: bytes from 0x80 up, as in a UTF-8 SSID, would be
        // negative there and be refused as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

// The text after the last line end is passed on only if it is not empty: "a\nb\n" gives "a" and
// "b". Blank lines in between do reach `fn` as empty views.
template <typename Fn>
void forEachLine(std::string_view text, Fn&& fn) {
    while (!text.empty()) {
        const size_t end = text.find('\n');
        fn(text.substr(0, end));
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
}

// Maps a wait to the byte in the context that its sequence sets. The byte is shared, so read or
// write it with `mu` held.
uint8_t* finishedByte(wpa_ctx_t* ctx, WpaWait what) {
    switch (what) {
        case WpaWait::Scan:
            return &ctx->scan_finished;
        case WpaWait::ScanResults:
            return &ctx->scan_results_got;
        case WpaWait::Connect:
            return &ctx->connect_finished;
        case WpaWait::Disconnect:
            return &ctx->disconnect_finished;
        case WpaWait::Status:
            return &ctx->connect_status_finished;
    }
    return &ctx->scan_finished;
}

// Leaves a result that is already decided alone, so a success is not turned into a failure by a
// later cleanup.
void failIfPending(uint8_t& finished) {
    if (finished == NOT_FINISHED) {
        finished = FINISHED_FAILED;
    }
}

// Ends the blocked waits at once when the connection or the context goes, instead of leaving them
// to their timeouts. It does not notify; the caller has to do that.
void failAllWaits(wpa_ctx_t* ctx) {
    failIfPending(ctx->scan_finished);
    failIfPending(ctx->scan_results_got);
    failIfPending(ctx->connect_finished);
    failIfPending(ctx->disconnect_finished);
    failIfPending(ctx->connect_status_finished);
}

// ---- With `mu` held from here on. ----

void toIdle(wpa_ctx_t* ctx) {
    // Ends a sequence without touching the finished bytes. A caller with a result to record may do
    // it before or after this call, as long as `mu` is held throughout: the waiters woken here
    // cannot look before it is released.
    ctx->wstate = WSTATE_IDLE;
    ctx->seq = Sequence::None;
    ctx->awaiting_reply = false;
    ctx->scan_retry_due = false;
    ctx->changed.notify_all();
}

/// Sends one command of a sequence on the command connection; `secret` keeps it out of the log.
bool sendCommand(wpa_ctx_t* ctx, const std::string& cmd, bool secret = false) {
    if (ctx->conn_ctrl == nullptr) {
        return false;
    }
    // `mu` is held, so a blocking send would stall the callers and the event loop; without
    // MSG_NOSIGNAL a closed peer could raise SIGPIPE.
    if (send(ctx->conn_ctrl->s, cmd.data(), cmd.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
        LOGW("send %s failed, errno %d\n", secret ? "SET_NETWORK" : cmd.c_str(), errno);
        return false;
    }
    // Set only once the command is out. After a false return the state is unchanged and the caller
    // has to end the sequence itself.
    ctx->awaiting_reply = true;
    ctx->deadline = WpaClock::now() + kReplyTimeout;
    return true;
}

/// Sends the next command of a sequence, or ends the sequence as failed through `fail` when it cannot go.
template <typename Fail>
void step(wpa_ctx_t* ctx, int32_t next, const std::string& cmd, Fail&& fail, bool secret = false) {
    // The state goes first because handle_conn_ctrl picks the meaning of a reply by it. `fail`
    // only has to record the result, as the return to idle follows here.
    ctx->wstate = next;
    if (!sendCommand(ctx, cmd, secret)) {
        fail();
        toIdle(ctx);
    }
}

// Queued, not delivered: `mu` is held here, and a callback that called a function of this file
// would lock it a second time. flushEvents delivers later.
void report(wpa_ctx_t* ctx, const wifi_event_t& event) {
    ctx->outbox.push_back(event);
}

/// A new connection state; reported always on wlan0, on the other interfaces when it changes.
void setConnectState(wpa_ctx_t* ctx, uint8_t state) {
    const bool changedState = ctx->connect_state != state;
    ctx->connect_state = state;
    if (ctx->is_wlan0 || changedState) {
        LOGD("connect_state %d\n", state);
        report(ctx, {WIFI_EVENT_CONNECT_STATE, state == STATE_CONNECT, 0, 0});
    }
}

void dropConnectRequests(wpa_ctx_t* ctx) {
    ctx->connect_request.clear();
}

// Removes the pending attempt for the network that the event names. An event without a numeric id
// leaves the list as it is.
void dropConnectRequest(wpa_ctx_t* ctx, std::string_view event) {
    if (const auto id = fieldValue(event, "id")) {
        if (const auto networkId = parseId(*id)) {
            ctx->connect_request.remove_if(
                [&](const connect_request_ctx_t& request) { return request.network_id == *networkId; });
        }
    }
}

// Parses the SCAN_RESULTS table, orders the networks and packs them into scan_result, replacing
// the previous list. The SSIDs in `items` are views into `reply`, so they must be packed before
// the receive buffer is used again, which holds because both happen in this call.
void storeScanResults(wpa_ctx_t* ctx, std::string_view reply) {
    struct Item {
        std::string_view ssid;
        uint16_t frequency;
        int16_t signalLevel;
    };
    std::list<Item> items;
    bool header = true;
    forEachLine(reply, [&](std::string_view line) {
        // exchange gives true for the first line only, which skips the column header.
        if (std::exchange(header, false) || line.empty()) {
            return;
        }
        if (line.size() > kMaxResultLine) {
            LOGE("buffer size < %d", static_cast<int>(line.size()));
            return;
        }
        std::string_view fields[5];
        size_t count = 0;
        // Four tabs split a line into BSSID, frequency, signal level, flags and SSID. The fifth
        // field takes all that remains, so an SSID with a tab in it stays whole. A line with three
        // tabs leaves `count` at 4 and is skipped; one that ends with its fourth tab has an empty
        // SSID and is kept.
        for (std::string_view rest = line; count < 5; ++count) {
            const size_t tab = count < 4 ? rest.find('\t') : std::string_view::npos;
            fields[count] = rest.substr(0, tab);
            if (tab == std::string_view::npos) {
                ++count;
                break;
            }
            rest.remove_prefix(tab + 1);
        }
        if (count != 5) {
            LOGE("parse error\n");
            return;
        }
        // atoi needs a terminated string and the view ends at a tab, hence the copies. Text that
        // is not a number becomes 0.
        const Item item{fields[4], static_cast<uint16_t>(atoi(std::string(fields[1]).c_str())),
                        static_cast<int16_t>(atoi(std::string(fields[2]).c_str()))};
        // Our own access points (this vendor prefix) come first, the latest found in front.
        if (fields[0].starts_with("00:e0:")) {
            items.push_front(item);
        } else {
            items.push_back(item);
        }
    });

    std::vector<uint8_t>& out = ctx->scan_result;
    // The list is a count byte followed by entries of SSID length, SSID, frequency and signal
    // level, the numbers as two bytes in host order. "home" takes 2 + 4 + 2 + 2 = 10 bytes, so a
    // list with that network alone is 11 bytes long. get_scan_result in WifiDev.cpp walks the same
    // layout, so change both together.
    out.assign(1, 0);
    for (const Item& item : items) {
        // An SSID that is too long costs only its own entry; the networks after it are still
        // packed.
        if (item.ssid.size() > WPA_MAX_SCAN_SSID_LEN) {
            LOGD("ssid len to long %d\n", static_cast<int>(item.ssid.size()));
            continue;
        }
        const size_t entry = 2 + item.ssid.size() + 2 + 2;
        if (out[0] == UINT8_MAX || out.size() + entry > WPA_SCAN_RESULT_SIZE) {
            break;  // only whole entries, and as many as the count byte can tell
        }
        const auto len = static_cast<uint16_t>(item.ssid.size());
        const auto* p = reinterpret_cast<const uint8_t*>(&len);
        out.insert(out.end(), p, p + 2);
        out.insert(out.end(), item.ssid.begin(), item.ssid.end());
        p = reinterpret_cast<const uint8_t*>(&item.frequency);
        out.insert(out.end(), p, p + 2);
        p = reinterpret_cast<const uint8_t*>(&item.signalLevel);
        out.insert(out.end(), p, p + 2);
        ++out[0];
        LOGD("ssid=%.*s, freq=%d, rssi=%d\n", static_cast<int>(item.ssid.size()), item.ssid.data(), item.frequency,
             item.signalLevel);
    }
}

void parseStatus(wpa_ctx_t* ctx, std::string_view reply) {
    wifi_status_t& status = ctx->wifi_status;
    // Cleared first, so that a line absent from this reply does not leave the value of an earlier
    // query.
    status = {};
    bool haveState = false;
    forEachLine(reply, [&](std::string_view line) {
        if (line.starts_with("bssid=")) {
            status.bssid = line.substr(6);
        } else if (line.starts_with("ssid=")) {
            status.ssid = line.substr(5);
        } else if (line.starts_with("ip_address=")) {
            status.ip = line.substr(11);
        } else if (line.starts_with("wpa_state=")) {
            // 1 stands for a completed connection and 2 for any other state the supplicant names.
            status.state = line.substr(10) == "COMPLETED" ? 1 : 2;
            haveState = true;
        }
    });
    // With a state line the sequence goes on to SIGNAL_POLL and the status byte stays pending
    // until that is answered. Without one there is nothing more to ask, and the query ends here as
    // a success.
    if (haveState) {
        step(ctx, WSTATE_SIGNAL_POLL, "SIGNAL_POLL", [&] { ctx->connect_status_finished = FINISHED_FAILED; });
    } else {
        ctx->connect_status_finished = FINISHED_SUCCESS;
        toIdle(ctx);
    }
}

// Adds frequency and signal level to the status that parseStatus has stored. A reply with neither
// line still ends the query as a success, since the STATUS part is valid; only the event is left
// out.
void parseSignalPoll(wpa_ctx_t* ctx, std::string_view reply) {
    bool found = false;
    forEachLine(reply, [&](std::string_view line) {
        if (line.starts_with("FREQUENCY=")) {
            ctx->wifi_status.freq = static_cast<uint16_t>(atoi(std::string(line.substr(10)).c_str()));
            found = true;
        } else if (line.starts_with("RSSI=")) {
            ctx->wifi_status.signal_level = static_cast<int16_t>(atoi(std::string(line.substr(5)).c_str()));
            found = true;
        }
    });
    if (found) {
        report(ctx, {WIFI_EVENT_RADIO_PARAMS, false, ctx->wifi_status.freq, ctx->wifi_status.signal_level});
    }
    ctx->connect_status_finished = FINISHED_SUCCESS;
    toIdle(ctx);
}

/// A reply on the command connection, by the step it answers.
void handle_conn_ctrl(wpa_ctx_t* ctx, std::string_view reply) {
    // A reply nobody waits for must not advance a sequence, as it would be taken for the answer to
    // the current step.
    if (!ctx->awaiting_reply) {
        LOGD("reply without a request in %s dropped\n", wpa_state_name(ctx->wstate));
        return;
    }
    ctx->awaiting_reply = false;
    const bool ok = isOk(reply);
    // The common ending of a connect sequence. step calls it too and then goes idle a second time,
    // which changes nothing.
    auto connectFailed = [ctx] {
        ctx->connect_finished = FINISHED_FAILED;
        toIdle(ctx);
    };
    switch (ctx->wstate) {
        case WSTATE_SCAN:
            if (ok) {
                LOGD("scan success\n");
                // start_scan's wait ends here, but the sequence stays in WSTATE_SCAN with no reply
                // owed. handle_mon_ctrl looks for exactly that pair when the results are
                // announced.
                ctx->scan_finished = FINISHED_SUCCESS;
                ctx->deadline = WpaClock::now() + kScanTimeout;
                ctx->changed.notify_all();
            } else if (reply.starts_with("FAIL-BUSY") && ctx->busy_retries < kBusyRetries) {
                LOGD("scan busy\n");
                ++ctx->busy_retries;
                // The state stays WSTATE_SCAN and checkDeadlines sends the command again. The
                // deadline is moved to 1 + 5 = 6 seconds from now, past the retry, so that the
                // pause does not count as a timeout.
                ctx->scan_retry_due = true;
                ctx->scan_retry_at = WpaClock::now() + kBusyPause;
                ctx->deadline = ctx->scan_retry_at + kReplyTimeout;
            } else {
                LOGW("wpa_supplicant scan failed. try again\n");
                ctx->scan_finished = FINISHED_FAILED;
                ctx->scan_results_got = FINISHED_FAILED;
                toIdle(ctx);
            }
            break;
        case WSTATE_GET_RESULTS:
            // A good reply starts with its column header, which begins with "bssid".
            if (reply.starts_with("bssid")) {
                storeScanResults(ctx, reply);
                ctx->scan_results_got = FINISHED_SUCCESS;
            } else {
                LOGE("get scan result %.*s\n", static_cast<int>(trimEnd(reply).size()), reply.data());
                // Takes back the success recorded when SCAN was accepted, so that a later check of
                // the scan byte also shows the failure.
                ctx->scan_finished = FINISHED_FAILED;
                ctx->scan_results_got = FINISHED_FAILED;
            }
            toIdle(ctx);
            break;
        case WSTATE_RECONNECT:
            // The station has been taken off its old network. From here each accepted step sends
            // the next: add, SSID, key, scan_ssid, select, enable.
            if (ok) {
                step(ctx, WSTATE_ADDNET, "ADD_NETWORK", connectFailed);
            } else {
                LOGW("wpa_supplicant disconnect failed. try again\n");
                connectFailed();
            }
            break;
        case WSTATE_ADDNET:
            // ADD_NETWORK answers with the number of the new network. It is kept as text because
            // the following commands, and a later DISABLE_NETWORK, are built from it.
            if (parseId(reply)) {
                ctx->wid = std::string(trimEnd(reply));
                step(ctx, WSTATE_SETSSID, "SET_NETWORK " + ctx->wid + " ssid \"" + ctx->ssid + "\"", connectFailed,
                     true);
            } else {
                LOGE("ADD_NETWORK command failed, return %.*s\n", static_cast<int>(trimEnd(reply).size()),
                     reply.data());
                connectFailed();
            }
            break;
        case WSTATE_SETSSID:
            if (ok) {
                // The key travels inside this command, so the secret flag keeps it out of the log
                // if the send fails.
                step(ctx, WSTATE_SETPSK, "SET_NETWORK " + ctx->wid + " psk \"" + ctx->psk + "\"", connectFailed, true);
            } else {
                LOGW("wpa_supplicant set network ssid failed. try again\n");
                connectFailed();
            }
            break;
        case WSTATE_SETPSK:
            if (ok) {
                // scan_ssid 1 makes the supplicant probe for the SSID by name, without which a
                // hidden network would not be found.
                step(ctx, WSTATE_SETSCANSSID, "SET_NETWORK " + ctx->wid + " scan_ssid 1", connectFailed);
            } else {
                LOGW("wpa_supplicant set network psk failed. try again.");
                connectFailed();
            }
            break;
        case WSTATE_SETSCANSSID:
            if (ok) {
                step(ctx, WSTATE_SELECTNET, "SELECT_NETWORK " + ctx->wid, connectFailed);
            } else {
                LOGW("wpa_supplicant set scan ssid failed. buf %.*s.", static_cast<int>(trimEnd(reply).size()),
                     reply.data());
                connectFailed();
            }
            break;
        case WSTATE_SELECTNET:
            if (ok) {
                step(ctx, WSTATE_ENABLENET, "ENABLE_NETWORK " + ctx->wid, connectFailed);
            } else {
                LOGW("wpa_supplicant select network. try again.\n");
                connectFailed();
            }
            break;
        case WSTATE_ENABLENET:
            if (ok) {
                // No command is sent here. WSTATE_SAVE_CONFIG without an owed reply means waiting
                // for the connection event; with one, it means that SAVE_CONFIG is on its way.
                // Code that tests this state has to look at awaiting_reply as well.
                ctx->wstate = WSTATE_SAVE_CONFIG;
                // The entry tells the connection event that this network was asked for here and
                // that its configuration is to be saved.
                ctx->connect_request.push_back({atoi(ctx->wid.c_str()), ctx->ssid, ctx->psk});
                ctx->deadline = WpaClock::now() + kConnectTimeout;
                LOGD("%s connected\n", ctx->wid.c_str());
            } else {
                LOGW("wpa_supplicant enable network failed. try again\n");
                connectFailed();
            }
            break;
        case WSTATE_GET_STATUS:
            parseStatus(ctx, reply);
            break;
        case WSTATE_SIGNAL_POLL:
            parseSignalPoll(ctx, reply);
            break;
        case WSTATE_DISCONNECT:
            if (!ok) {
                ctx->disconnect_finished = FINISHED_FAILED;
                toIdle(ctx);
            } else if (ctx->wid.empty()) {
                // Not a network of ours: nothing to disable.
                ctx->disconnect_finished = FINISHED_SUCCESS;
                toIdle(ctx);
            } else {
                // The station has already left the network, so a DISABLE_NETWORK that cannot be
                // sent still counts as a successful disconnect.
                step(ctx, WSTATE_DISABLENET, "DISABLE_NETWORK " + ctx->wid,
                     [ctx] { ctx->disconnect_finished = FINISHED_SUCCESS; });
            }
            break;
        case WSTATE_DISABLENET:
            // The station is off the network either way; the rest is keeping the file in step.
            if (ok) {
                LOGD("disable network save wpa conf");
                step(ctx, WSTATE_SAVE_CONFIG, "SAVE_CONFIG", [ctx] { ctx->disconnect_finished = FINISHED_SUCCESS; });
            } else {
                LOGW("wpa_supplicant disable network failed\n");
                ctx->disconnect_finished = FINISHED_SUCCESS;
                toIdle(ctx);
            }
            break;
        case WSTATE_SAVE_CONFIG:
            if (!ok) {
                LOGE("can't save config\n");
            }
            // A failed save is only logged, as the connection or disconnection itself has worked.
            // `seq` tells whose byte to set; a plain save has none.
            if (ctx->seq == Sequence::Disconnect) {
                ctx->disconnect_finished = FINISHED_SUCCESS;
            } else if (ctx->seq == Sequence::Connect) {
                ctx->connect_finished = FINISHED_SUCCESS;
            }
            toIdle(ctx);
            break;
        default:
            break;
    }
}

// Ends an attempt that the supplicant gave up. A sequence that waits for the connection event goes
// idle at once; one that is still owed a reply goes on until that arrives, so two commands are
// never open together.
void connectEnded(wpa_ctx_t* ctx, std::string_view event, uint8_t result) {
    dropConnectRequest(ctx, event);
    if (ctx->wstate == WSTATE_SAVE_CONFIG && ctx->seq == Sequence::Connect && !ctx->awaiting_reply) {
        toIdle(ctx);
    }
    ctx->connect_finished = result;
    ctx->changed.notify_all();
}

/// The station left its network. A disconnect request ends with its sequence, so that its caller finds the
/// station idle; any other wait for a disconnection ends now.
void disconnected(wpa_ctx_t* ctx) {
    if (ctx->seq != Sequence::Disconnect) {
        ctx->disconnect_finished = FINISHED_SUCCESS;
        ctx->changed.notify_all();
    }
}

/// An event on the event connection.
void handle_mon_ctrl(wpa_ctx_t* ctx, std::string_view msg) {
    // Events carry a priority in front, as in "<3>CTRL-EVENT-...", which is cut off up to the
    // first '>'.
    const size_t start = msg.find('>');
    const std::string_view event = trimEnd(start == std::string_view::npos ? msg : msg.substr(start + 1));
    if (event.starts_with("CTRL-EVENT-CONNECTED ")) {
        setConnectState(ctx, STATE_CONNECT);
        bool saving = false;
        // With an empty list the connection was not asked for through wpa_connect, and nothing is
        // saved.
        if (!ctx->connect_request.empty()) {
            if (fieldValue(event, "id")) {
                dropConnectRequest(ctx, event);
                const bool waiting = ctx->wstate == WSTATE_SAVE_CONFIG && !ctx->awaiting_reply;
                // SAVE_CONFIG may go out only when no other command is open. In any other state
                // the connection is reported without a save.
                if (ctx->wstate == WSTATE_IDLE || waiting) {
                    // Set before the send, so that the reply is handled as that of a save. If the
                    // send fails, the check below returns to idle.
                    ctx->wstate = WSTATE_SAVE_CONFIG;
                    // A connect request ends with the save, so that its caller finds the station idle.
                    saving = sendCommand(ctx, "SAVE_CONFIG") && ctx->seq == Sequence::Connect;
                    if (ctx->wstate == WSTATE_SAVE_CONFIG && !ctx->awaiting_reply) {
                        toIdle(ctx);
                    }
                }
            } else if (ctx->wstate == WSTATE_SAVE_CONFIG && !ctx->awaiting_reply) {
                LOGD("status %d, buf %.*s\n", ctx->wstate, static_cast<int>(event.size()), event.data());
                toIdle(ctx);
            }
        }
        LOGD("connect finish\n");
        // When a connect request is saving, the reply to SAVE_CONFIG sets the byte instead.
        if (!saving) {
            ctx->connect_finished = FINISHED_SUCCESS;
            ctx->changed.notify_all();
        }
    } else if (event.starts_with("CTRL-EVENT-SSID-TEMP-DISABLED ") || event.starts_with("CTRL-EVENT-ASSOC-REJECT ")) {
        // Ends the wait with the supplicant's refusal, long before kConnectTimeout would.
        setConnectState(ctx, STATE_CONNECT_FAILED);
        connectEnded(ctx, event, FINISHED_FAILED);
    } else if (event.starts_with("CTRL-EVENT-NETWORK-NOT-FOUND")) {
        LOGD("status %d network not found", ctx->wstate);
        setConnectState(ctx, STATE_CONNECT_FAILED);
        connectEnded(ctx, event, FINISHED_FAILED);
    } else if (event.starts_with("CTRL-EVENT-DISCONNECTED ")) {
        LOGD("disconnect received in state %d\n", ctx->wstate);
        setConnectState(ctx, STATE_DISCONNECT);
        disconnected(ctx);
    } else if (event.starts_with("CTRL-EVENT-STATE-CHANGE ")) {
        // An optional compares unequal to both texts when the field is missing, so such an event
        // changes nothing.
        const auto state = fieldValue(event, "state");
        if (state == "1") {
            setConnectState(ctx, STATE_INVALID);
        } else if (state == "0") {
            setConnectState(ctx, STATE_DISCONNECT);
            disconnected(ctx);
        }
    } else if (event.starts_with("CTRL-EVENT-SCAN-RESULTS")) {
        LOGD("scan_result received in state %d, dev_name %s\n", ctx->wstate, ctx->dev_name.c_str());
        // Only an accepted scan that was started here fetches the list. Results of scans the
        // supplicant runs for itself are ignored, as are those announced while another sequence
        // runs.
        if (ctx->wstate == WSTATE_SCAN && !ctx->awaiting_reply) {
            LOGD("get scan results\n");
            step(ctx, WSTATE_GET_RESULTS, "SCAN_RESULTS", [ctx] {
                ctx->scan_finished = FINISHED_FAILED;
                ctx->scan_results_got = FINISHED_FAILED;
            });
        }
    }
}

// Call this before the connection is closed, while its descriptor is still valid.
void epollDel(wpa_ctx_t* ctx, wpa_ctrl* ctrl) {
    if (ctrl != nullptr) {
        epoll_ctl(ctx->epfd.get(), EPOLL_CTL_DEL, ctrl->s, nullptr);
    }
}

bool epollAdd(wpa_ctx_t* ctx, wpa_ctrl* ctrl, uint32_t tag) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u32 = tag;
    if (epoll_ctl(ctx->epfd.get(), EPOLL_CTL_ADD, ctrl->s, &ev) != 0) {
        LOGE("%s,epoll control add fd error.\n", ctx->dev_name.c_str());
        return false;
    }
    return true;
}

// The parts are joined as they stand, so a separator has to be at the end of ctrl_interface.
std::string socketPath(const wpa_ctx_t* ctx) {
    return ctx->ctrl_interface + ctx->dev_name;
}

void findTimer(WTimer* timer);

/// Connection lost: both connections go, and on wlan0 a reconnection follows soon.
void wpa_reset(wpa_ctx_t* ctx) {
    // Moves the existing timer if there is one, so that repeated losses do not pile up several
    // reconnections.
    wpa_close_connections(ctx);
    if (ctx->is_wlan0) {
        if (ctx->timer != nullptr) {
            mod_wtimer(ctx->timer, 10);
        } else {
            ctx->timer = add_wtimer(ctx, findTimer, 10);
        }
    }
}

// Needs `mu`. Starts by closing whatever is open, so it serves for the first connection and for
// reconnections alike.
int connectLocked(wpa_ctx_t* ctx) {
    const std::string path = socketPath(ctx);
    LOGD("actual dev_name %s\n", path.c_str());
    wpa_close_connections(ctx);
    ctx->conn_ctrl = wpa_ctrl_open(path.c_str(), ctx->ctrl_interface.c_str());
    ctx->mon_ctrl = wpa_ctrl_open(path.c_str(), ctx->ctrl_interface.c_str());
    // The order matters: both pointers are checked before they are used, and the descriptors are
    // watched only after the attach. Only mon_ctrl is attached, so events arrive there and do not
    // mix with the replies on conn_ctrl.
    const bool ok = ctx->conn_ctrl != nullptr && ctx->mon_ctrl != nullptr && wpa_ctrl_attach(ctx->mon_ctrl) == 0 &&
                    epollAdd(ctx, ctx->conn_ctrl, TAG_CONN) && epollAdd(ctx, ctx->mon_ctrl, TAG_MON);
    if (ok) {
        ctx->connect_state = STATE_DISCONNECT;
        if (ctx->timer != nullptr) {
            release_wtimer(ctx->timer);
            ctx->timer = nullptr;
        }
        // Leaves WSTATE_NONE, from which point connect, status and save requests are accepted.
        toIdle(ctx);
        LOGD("%s success\n", "find_wpa_supplicant");
        return 0;
    }
    // Also undoes a partial success, such as one connection open and the other refused.
    wpa_close_connections(ctx);
    if (ctx->is_wlan0) {
        if (ctx->timer != nullptr) {
            mod_wtimer(ctx->timer, 1000);
        } else {
            ctx->timer = add_wtimer(ctx, findTimer, 1000);
        }
    }
    LOGW("%s %s failure\n", "find_wpa_supplicant", path.c_str());
    return 0;
}

/// Ends the sequence in progress as failed; true when a reply to it was still owed.
bool failSequence(wpa_ctx_t* ctx) {
    switch (ctx->seq) {
        case Sequence::Scan:
            // If SCAN was accepted and only the results stayed out, scan_finished keeps its
            // success and scan_results_got alone fails.
            failIfPending(ctx->scan_finished);
            failIfPending(ctx->scan_results_got);
            break;
        case Sequence::Connect:
            failIfPending(ctx->connect_finished);
            // Without this, a connection event after the timeout would still save the abandoned
            // network.
            dropConnectRequests(ctx);
            break;
        case Sequence::Disconnect:
            failIfPending(ctx->disconnect_finished);
            break;
        case Sequence::Status:
            failIfPending(ctx->connect_status_finished);
            break;
        case Sequence::Save:
        case Sequence::None:
            break;
    }
    // Has to be read before toIdle, which clears it.
    const bool owed = ctx->awaiting_reply;
    toIdle(ctx);
    return owed;
}

/// The sequence's step ran out of time: it fails, and when a reply is still owed the command connection is
/// opened anew, so that the late reply cannot answer the next command.
void timeOut(wpa_ctx_t* ctx) {
    LOGW("%s timed out\n", wpa_state_name(ctx->wstate));
    // If only an event was missing, as after an accepted SCAN, both connections stay as they are.
    if (failSequence(ctx)) {
        const std::string path = socketPath(ctx);
        epollDel(ctx, ctx->conn_ctrl);
        wpa_ctrl_close(ctx->conn_ctrl);
        ctx->conn_ctrl = wpa_ctrl_open(path.c_str(), ctx->ctrl_interface.c_str());
        // If the command connection cannot be restored, the event connection goes too and wlan0
        // starts over through its timer.
        if (ctx->conn_ctrl == nullptr || !epollAdd(ctx, ctx->conn_ctrl, TAG_CONN)) {
            wpa_reset(ctx);
        }
    }
}

// Runs on every pass of the event loop. A retry that is due goes first, and its send sets a fresh
// deadline.
void checkDeadlines(wpa_ctx_t* ctx) {
    const auto now = WpaClock::now();
    if (ctx->scan_retry_due && now >= ctx->scan_retry_at && ctx->wstate == WSTATE_SCAN) {
        ctx->scan_retry_due = false;
        if (!sendCommand(ctx, "SCAN")) {
            ctx->scan_finished = FINISHED_FAILED;
            ctx->scan_results_got = FINISHED_FAILED;
            toIdle(ctx);
        }
        return;
    }
    // Relies on the working states being numbered above WSTATE_IDLE; idle has no deadline, and
    // `deadline` then still holds that of the last step.
    if (ctx->wstate > WSTATE_IDLE && now >= ctx->deadline) {
        timeOut(ctx);
    }
}

/// Reads every datagram waiting on one connection. False when the connection is lost.
bool drain(wpa_ctx_t* ctx, bool command) {
    for (;;) {
        wpa_ctrl* ctrl = command ? ctx->conn_ctrl : ctx->mon_ctrl;
        if (ctrl == nullptr) {
            return true;
        }
        // One byte is held back for the terminator written after the message.
        size_t len = ctx->buf.size() - 1;
        const int ret = wpa_ctrl_recv(ctrl, ctx->buf.data(), &len);
        if (ret == -7) {
            LOGE("%s message larger than %zu bytes dropped\n", command ? "reply" : "event", ctx->buf.size() - 1);
            if (command && ctx->awaiting_reply) {
                ctx->awaiting_reply = false;
                failSequence(ctx);  // an answer we cannot read is a failed one
            }
            continue;
        }
        if (ret != 0) {
            // "Nothing more to read" is the normal way out. After an interrupted read the rest
            // stays queued, and the next pass reads it.
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        }
        ctx->buf[len] = '\0';
        const std::string_view text(ctx->buf.data(), len);
        if (command) {
            handle_conn_ctrl(ctx, text);
        } else {
            handle_mon_ctrl(ctx, text);
        }
    }
}

// Call this without `mu`. event_cb_mutex lets one batch of callbacks run at a time, and each event
// is valid only during its call.
void flushEvents(wpa_ctx_t* ctx, std::vector<wifi_event_t>& events) {
    if (events.empty()) {
        return;
    }
    const std::lock_guard lock(ctx->event_cb_mutex);
    for (const wifi_event_t& event : events) {
        ctx->event_cb(&event, ctx->event_cb_ctx);
    }
    events.clear();
}

void findTimer(WTimer* timer) {
    auto* ctx = static_cast<wpa_ctx_t*>(timer->p);
    if (ctx == nullptr) {
        LOGE("Can't get valid wpa context\n");
        release_wtimer(timer);
        return;
    }
    // The lock is taken here because connectLocked expects it. Timers must therefore run without
    // `mu`; the event loop calls process_wtimer before locking.
    const std::lock_guard lock(ctx->mu);
    connectLocked(ctx);
}

/// A request waits here for the sequence in progress to end; false when it did not in time.
bool waitNotBusy(wpa_ctx_t* ctx, std::unique_lock<std::mutex>& lock) {
    // WSTATE_NONE counts as not busy: without a supplicant the request goes on and fails at once
    // in sendCommand, instead of waiting 40 seconds. `mu` is released during the wait, so callers
    // must not rely on context values read before it.
    return ctx->changed.wait_for(lock, kIdleWait, [ctx] {
        return ctx->finished || ctx->wstate == WSTATE_IDLE || ctx->wstate == WSTATE_NONE;
    }) && !ctx->finished;
}

/// Counts a caller in, so that wpa_deinit lets it leave before the context goes.
class Caller {
public:
    explicit Caller(wpa_ctx_t* ctx) : mCtx(ctx), mLock(ctx->mu) { ++mCtx->waiters; }
    // The body runs before mLock is destroyed, so the count drops and the notification goes out
    // with `mu` still held.
    ~Caller() {
        if (--mCtx->waiters == 0) {
            mCtx->changed.notify_all();
        }
    }
    std::unique_lock<std::mutex>& lock() { return mLock; }

private:
    wpa_ctx_t* mCtx;
    std::unique_lock<std::mutex> mLock;
};

}  // namespace

const char* wpa_state_name(int32_t state) {
    switch (state) {
        case WSTATE_IDLE:
            return "IDLE_STATE";
        case WSTATE_SCAN:
            return "SCAN_STATE";
        case WSTATE_GET_RESULTS:
            return "GET_RESULTS_STATE";
        case WSTATE_ADDNET:
            return "ADD_NETWORK_STATE";
        case WSTATE_SETSSID:
            return "SET_SSID_STATE";
        case WSTATE_SETPSK:
            return "SET_PSK_STATE";
        case WSTATE_SELECTNET:
            return "SELECT_NETWORK_STATE";
        case WSTATE_ENABLENET:
            return "ENABLE_NETWORK_STATE";
        case WSTATE_RECONNECT:
            return "RECONNECT_STATE";
        case WSTATE_GET_STATUS:
            return "GET_STATUS_STATE";
        case WSTATE_SIGNAL_POLL:
            return "SIGNAL_POLL_STATE";
        case WSTATE_DISCONNECT:
            return "DISCONNECT_STATE";
        case WSTATE_SAVE_CONFIG:
            return "SAVE_CONFIG_STATE";
        default:
            return "NONE_STATE";
    }
}

// Needs `mu`. Leaves the context as unconnected: the pending waits fail, the sequence is
// forgotten, and WSTATE_NONE makes new requests fail until connectLocked succeeds.
void wpa_close_connections(wpa_ctx_t* ctx) {
    // The descriptors leave epoll before they are closed, because EPOLL_CTL_DEL needs them open.
    epollDel(ctx, ctx->conn_ctrl);
    epollDel(ctx, ctx->mon_ctrl);
    wpa_ctrl_close(ctx->conn_ctrl);
    wpa_ctrl_close(ctx->mon_ctrl);
    ctx->conn_ctrl = nullptr;
    ctx->mon_ctrl = nullptr;
    ctx->connect_state = STATE_INVALID;
    ctx->wstate = WSTATE_NONE;
    ctx->seq = Sequence::None;
    ctx->awaiting_reply = false;
    ctx->scan_retry_due = false;
    dropConnectRequests(ctx);
    failAllWaits(ctx);
    ctx->changed.notify_all();
}

// The entry for callers that do not hold `mu`; it is not recursive, so code already under the lock
// uses connectLocked.
int wpa_connect_supplicant(wpa_ctx_t* ctx) {
    const std::lock_guard lock(ctx->mu);
    return connectLocked(ctx);
}

// A sleep that shutdown can cut short: true after the full time, false as soon as `finished` is
// set. Other notifications on `changed` do not end it.
bool wpa_pause(wpa_ctx_t* ctx, int ms) {
    std::unique_lock lock(ctx->mu);
    return !ctx->changed.wait_for(lock, std::chrono::milliseconds(ms), [ctx] { return ctx->finished; });
}

void wpa_event_loop(wpa_ctx_t* ctx) {
    std::vector<wifi_event_t> events;
    epoll_event ready[4];
    while (!ctx->loop_stop) {
        // Timers are run by the wlan0 loop alone, and process_wtimer also supplies the time to
        // wait.
        const int timeout = ctx->is_wlan0 ? process_wtimer() : kLoopWaitMs;
        // Waits without `mu`, so that callers can start sequences meanwhile. After EINTR `n` is
        // -1, the loop over `ready` does nothing and the deadlines are still checked.
        const int n = epoll_wait(ctx->epfd.get(), ready, 4, timeout);
        if (n < 0 && errno != EINTR) {
            LOGE("epoll return error:%d! This should never happen!!!\n", errno);
            break;
        }
        std::unique_lock lock(ctx->mu);
        bool lost = false;
        for (int i = 0; i < n; ++i) {
            if (ready[i].data.u32 != TAG_CONN && ready[i].data.u32 != TAG_MON) {
                LOGE("Illegal data! %p,%p\n", static_cast<void*>(ctx), ready[i].data.ptr);
            } else if ((ready[i].events & (EPOLLERR | EPOLLHUP)) != 0) {
                lost = true;
            }
        }
        // Replies first: the supplicant answers a command before it reports what the command started.
        if (!lost && ctx->conn_ctrl != nullptr) {
            // Both connections are read on every pass, whichever was ready, since the reads end
            // when nothing is left.
            lost = !drain(ctx, true) || !drain(ctx, false);
        }
        if (lost) {
            LOGW("connection to %s lost\n", ctx->dev_name.c_str());
            wpa_reset(ctx);
        }
        checkDeadlines(ctx);
        // Takes the queued events under the lock and leaves an empty vector in their place;
        // delivery follows after the unlock.
        events.swap(ctx->outbox);
        lock.unlock();
        flushEvents(ctx, events);
    }
}

wpa_ctx_t* wpa_init(wifi_event_cb_fp event_cb, void* ctx, const char* dev_name) {
    if (event_cb == nullptr) {
        LOGE("Invalid parameters\n");
        return nullptr;
    }
    if (dev_name == nullptr || dev_name[0] == '\0') {
        LOGE("Wifi STA miss the dev name!\n");
        return nullptr;
    }
    // Ties each interface to its configuration file and its two services. A new interface needs a
    // row here, as a name without one is refused.
    static constexpr struct {
        const char* dev;
        const char* file;
        const char* supplicant;
        const char* dhcp;
    } kInterfaces[] = {
        {"wlan0", "wpa_supplicant.conf", "wpa_supplicant", "dhcpcd_wlan0"},
        {"wlan1", "wpa_supplicant1.conf", "wpa_supplicant1", "dhcpcd_wlan1"},
        {"wlan2", "wpa_supplicant2.conf", "wpa_supplicant2", "dhcpcd_wlan2"},
    };
    const auto* entry = std::find_if(std::begin(kInterfaces), std::end(kInterfaces),
                                     [&](const auto& e) { return strcmp(e.dev, dev_name) == 0; });
    if (entry == std::end(kInterfaces)) {
        LOGE("Wifi STA has no supplicant for %s\n", dev_name);
        return nullptr;
    }
    auto wpactx = std::make_unique<wpa_ctx_t>();
    wpactx->epfd.reset(epoll_create1(EPOLL_CLOEXEC));
    if (!wpactx->epfd) {
        LOGE("epoll create failed. err: %s\n", strerror(errno));
        return nullptr;
    }
    wpactx->dev_name = dev_name;
    wpactx->is_wlan0 = wpactx->dev_name == "wlan0";
    wpactx->event_cb = event_cb;
    wpactx->event_cb_ctx = ctx;
    wpactx->config_file = std::string("/data/misc/wifi/") + entry->file;
    wpactx->sys_config_file = std::string("/system/etc/wifi/") + entry->file;
    wpactx->supplicant_service = entry->supplicant;
    wpactx->dhcp_service = entry->dhcp;
    LOGD("conf_file %s\n", wpactx->config_file.c_str());
    LOGD("sys_conf_file %s\n", wpactx->sys_config_file.c_str());
    wpa_ctx_t* raw = wpactx.get();
    // Started last, because the thread uses the fields set above. The caller gets the context
    // without waiting for a connection to the supplicant.
    raw->monitor_task = std::thread(wpa_wlan_monitor, raw);
    return wpactx.release();
}

// Must not run on the monitor thread, which cannot join itself, and no new call with this context
// may begin once it has started.
void wpa_deinit(wpa_ctx_t* ctx) {
    if (ctx == nullptr) {
        return;
    }
    {
        std::unique_lock lock(ctx->mu);
        dropConnectRequests(ctx);
        // Set together with the failed waits, so that blocked callers wake and leave and the loops
        // end.
        ctx->finished = true;
        ctx->loop_stop = true;
        failAllWaits(ctx);
        ctx->changed.notify_all();
    }
    // Joined without `mu`, which the thread may still need in order to finish.
    ctx->monitor_task.join();
    {
        std::unique_lock lock(ctx->mu);
        // Callers counted in by Caller may still be on their way out and use the context, so it is
        // deleted only after the last has left.
        ctx->changed.wait(lock, [ctx] { return ctx->waiters == 0; });
    }
    delete ctx;
}

// Waits for a running sequence, then sends SCAN and returns. wpa_wait tells first whether it was
// accepted and then whether the results came.
int wpa_scan(wpa_ctx_t* ctx) {
    Caller caller(ctx);
    if (!waitNotBusy(ctx, caller.lock())) {
        LOGE("wpa in %s, can't do scan operation\n", wpa_state_name(ctx->wstate));
        return -1;
    }
    ctx->wstate = WSTATE_SCAN;
    ctx->seq = Sequence::Scan;
    // Reset before the send; otherwise a wait would return at once with the result of the previous
    // scan.
    ctx->scan_finished = NOT_FINISHED;
    ctx->scan_results_got = NOT_FINISHED;
    ctx->busy_retries = 0;
    LOGD("scan start\n");
    if (!sendCommand(ctx, "SCAN")) {
        ctx->scan_finished = FINISHED_FAILED;
        ctx->scan_results_got = FINISHED_FAILED;
        toIdle(ctx);
        LOGE("send internal SCAN failed\n");
        return -1;
    }
    return 0;
}

// Refused at once while another sequence runs, unlike a scan or a disconnect. A return of 0 means
// only that the sequence has started.
int wpa_connect(wpa_ctx_t* ctx, const char* ssid, const char* psk) {
    Caller caller(ctx);
    if (ctx->wstate != WSTATE_IDLE) {
        LOGE("wpa in %s, can't do connect operation\n", wpa_state_name(ctx->wstate));
        return -1;
    }
    // Looking one character past the limit is enough to tell a text that is too long from one that
    // just fits, without reading further.
    const size_t ssidLen = ssid != nullptr ? strnlen(ssid, WPA_MAX_SSID_LEN + 1) : 0;
    const size_t pskLen = psk != nullptr ? strnlen(psk, WPA_MAX_PSK_LEN + 1) : 0;
    if (ssidLen == 0 || ssidLen > WPA_MAX_SSID_LEN || pskLen > WPA_MAX_PSK_LEN || psk == nullptr ||
        !isCleanText({ssid, ssidLen}) || !isCleanText({psk, pskLen})) {
        LOGE("invalid arg: ssid len %d, psk len %d\n", static_cast<int>(ssidLen), static_cast<int>(pskLen));
        return -1;
    }
    // Copied, because the event loop builds the SET_NETWORK commands from them after this function
    // has returned.
    ctx->ssid.assign(ssid, ssidLen);
    ctx->psk.assign(psk, pskLen);
    ctx->connect_finished = NOT_FINISHED;
    // The sequence opens with DISCONNECT; the separate state makes its reply lead to ADD_NETWORK
    // instead of ending a disconnect.
    ctx->wstate = WSTATE_RECONNECT;
    ctx->seq = Sequence::Connect;
    if (!sendCommand(ctx, "DISCONNECT")) {
        ctx->connect_finished = FINISHED_FAILED;
        toIdle(ctx);
        return -1;
    }
    return 0;
}

int wpa_disconnect(wpa_ctx_t* ctx, const char* ssid) {
    Caller caller(ctx);
    if (!waitNotBusy(ctx, caller.lock())) {
        LOGE("wpa in %s, can't do disconnect operation\n", wpa_state_name(ctx->wstate));
        return -1;
    }
    if (ssid != nullptr && ctx->wifi_status.ssid != ssid) {
        LOGE("wpa disconnect ssid not right\n");
    }
    ctx->wstate = WSTATE_DISCONNECT;
    ctx->seq = Sequence::Disconnect;
    ctx->disconnect_finished = NOT_FINISHED;
    // An attempt that is still listed must not be saved by a connection event that comes after
    // this request.
    dropConnectRequests(ctx);
    if (!sendCommand(ctx, "DISCONNECT")) {
        ctx->disconnect_finished = FINISHED_FAILED;
        toIdle(ctx);
        return -1;
    }
    return 0;
}

int wpa_get_status(wpa_ctx_t* ctx) {
    Caller caller(ctx);
    // While not connected there is nothing to ask: 0 is returned, and the stored status and its
    // finished byte stay as they were.
    if (ctx->connect_state != STATE_CONNECT) {
        return 0;
    }
    if (ctx->wstate != WSTATE_IDLE) {
        LOGE("wpa in %s, can't do get_status operation\n", wpa_state_name(ctx->wstate));
        return -1;
    }
    ctx->wstate = WSTATE_GET_STATUS;
    ctx->seq = Sequence::Status;
    ctx->connect_status_finished = NOT_FINISHED;
    if (!sendCommand(ctx, "STATUS")) {
        ctx->connect_status_finished = FINISHED_FAILED;
        toIdle(ctx);
        return -1;
    }
    return 0;
}

// This sequence has no finished byte. Its end can be awaited with wpa_wait_idle, and a refused
// save appears only in the log.
int save_wpa_conf(wpa_ctx_t* ctx) {
    Caller caller(ctx);
    if (ctx->wstate != WSTATE_IDLE) {
        return -1;
    }
    ctx->wstate = WSTATE_SAVE_CONFIG;
    ctx->seq = Sequence::Save;
    if (!sendCommand(ctx, "SAVE_CONFIG")) {
        toIdle(ctx);
        return -1;
    }
    return 0;
}

// Polls about once a second while connected, which also produces the radio-parameter events. A
// poll refused because another sequence runs is simply left to the next round.
void wpa_state_task(wpa_ctx_t* ctx) {
    while (wpa_pause(ctx, 1000)) {
        if (wpa_get_connect_state(ctx) == STATE_CONNECT) {
            wpa_get_status(ctx);
        }
    }
}

// Returns at once if the byte is already decided, so start the request before waiting for it. A
// timeout gives up the wait but not the sequence, which goes on and may still set the byte.
cmd_state wpa_wait(wpa_ctx_t* ctx, WpaWait what, int timeout_ms) {
    Caller caller(ctx);
    const uint8_t* byte = finishedByte(ctx, what);
    ctx->changed.wait_for(caller.lock(), std::chrono::milliseconds(timeout_ms),
                          [&] { return ctx->finished || *byte != NOT_FINISHED; });
    if (*byte == NOT_FINISHED) {
        LOGW("timeout waiting in %s\n", wpa_state_name(ctx->wstate));
        return FINISHED_FAILED;
    }
    return static_cast<cmd_state>(*byte);
}

// Does not block, so the answer can be NOT_FINISHED.
cmd_state wpa_finished(wpa_ctx_t* ctx, WpaWait what) {
    const std::lock_guard lock(ctx->mu);
    return static_cast<cmd_state>(*finishedByte(ctx, what));
}

// Stricter than waitNotBusy: WSTATE_NONE does not count as idle, so this also waits for the
// connection to the supplicant.
bool wpa_wait_idle(wpa_ctx_t* ctx, int timeout_ms) {
    Caller caller(ctx);
    return ctx->changed.wait_for(caller.lock(), std::chrono::milliseconds(timeout_ms), [ctx] {
        return ctx->finished || ctx->wstate == WSTATE_IDLE;
    }) && !ctx->finished;
}

// Returns a copy, so that the caller can walk the list without `mu` while a new scan replaces the
// stored one.
std::vector<uint8_t> wpa_get_scan_results(wpa_ctx_t* ctx) {
    const std::lock_guard lock(ctx->mu);
    return ctx->scan_result;
}

wifi_status_t wpa_get_wifi_status(wpa_ctx_t* ctx) {
    const std::lock_guard lock(ctx->mu);
    return ctx->wifi_status;
}

void wpa_clear_wifi_status(wpa_ctx_t* ctx) {
    const std::lock_guard lock(ctx->mu);
    ctx->wifi_status = {};
}

uint8_t wpa_get_connect_state(wpa_ctx_t* ctx) {
    const std::lock_guard lock(ctx->mu);
    return ctx->connect_state;
}

// True for a network added through wpa_connect and also for a connection the supplicant made by
// itself, where no `wid` is known.
bool wpa_has_network(wpa_ctx_t* ctx) {
    const std::lock_guard lock(ctx->mu);
    return !ctx->wid.empty() || ctx->connect_state == STATE_CONNECT;
}

}  // namespace zor
