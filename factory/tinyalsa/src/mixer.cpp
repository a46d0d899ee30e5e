// The mixer: the card's controls, listed once at open, each value set or read on the card at once.
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CardConnection.h"
#include "tinyalsa/asoundlib.h"

// Owned by its mixer, so a pointer to it is valid until mixer_close. The id is the card's own
// number for the control, not its position in the list, and count is the limit for value indexes.
struct mixer_ctl {
    struct mixer* mixer;
    unsigned int id;
    std::string name;
    bool boolean;
    unsigned int count;
};

// Controls are held through pointers so that their addresses, which callers keep, do not move when
// the vector grows. The list does not change after mixer_open.
struct mixer {
    std::mutex lock;  // one request and its answer at a time
    tinyalsa::CardConnection card;
    std::vector<std::unique_ptr<mixer_ctl>> controls;
};

namespace {

// Reads the head line with the count, then that many answer lines from the same request. On false
// the list may be half read and the connection out of step, so mixer_open discards the whole
// mixer.
bool listControls(mixer& m) {
    const auto head = m.card.request({"list"});
    if (!head || head->empty()) {
        return false;
    }
    const long count = atol((*head)[0].c_str());
    for (long i = 0; i < count; ++i) {
        const auto words = m.card.readAnswer();
        if (!words || words->size() < 6) {
            return false;
        }
        // After "ok" the words are id, name, type, value count, minimum and maximum.
        // "ok\t3\tVolume\tint\t2\t0\t100" becomes id 3, not boolean, with 2 values; the limits and
        // any enum texts are not kept.
        m.controls.push_back(std::make_unique<mixer_ctl>(mixer_ctl{&m, static_cast<unsigned>(atol((*words)[0].c_str())),
                                                                   (*words)[1], (*words)[2] == "bool",
                                                                   static_cast<unsigned>(atol((*words)[3].c_str()))}));
    }
    return true;
}

/// 0 for an answer, else -errno.
int answerStatus(mixer& m, const std::optional<std::vector<std::string>>& answer) {
    // The connection's error is not cleared by a success, so it is looked at only when there is no
    // answer.
    return answer ? 0 : -m.card.error();
}

}  // namespace

extern "C" {

// No lock is needed here, as no other thread can have the mixer before it is returned.
struct mixer* mixer_open(unsigned int card) {
    auto m = std::make_unique<mixer>();
    if (m->card.open(card, "mixer") != 0 || !listControls(*m)) {
        return nullptr;
    }
    return m.release();
}

// Also frees the controls, so pointers from mixer_get_ctl_by_name end here.
void mixer_close(struct mixer* mixer) {
    delete mixer;
}

struct mixer_ctl* mixer_get_ctl_by_name(struct mixer* mixer, const char* name) {
    if (mixer == nullptr || name == nullptr) {
        return nullptr;
    }
    for (const auto& ctl : mixer->controls) {
        // If two controls share a name, the one the card listed first is returned.
        if (ctl->name == name) {
            return ctl.get();
        }
    }
    return nullptr;
}

unsigned int mixer_ctl_get_num_values(struct mixer_ctl* ctl) {
    return ctl != nullptr ? ctl->count : 0;
}

int mixer_ctl_set_value(struct mixer_ctl* ctl, unsigned int id, int value) {
    if (ctl == nullptr || id >= ctl->count) {
        return -EINVAL;
    }
    // A switch takes any non-zero value as on.
    const int v = ctl->boolean ? (value != 0 ? 1 : 0) : value;
    // Held until the status has been worked out, so another thread's request cannot replace the
    // error in between.
    std::lock_guard guard(ctl->mixer->lock);
    return answerStatus(
        *ctl->mixer, ctl->mixer->card.request({"set", std::to_string(ctl->id), std::to_string(id), std::to_string(v)}));
}

int mixer_ctl_set_enum_by_string(struct mixer_ctl* ctl, const char* string) {
    if (ctl == nullptr || string == nullptr) {
        return -EINVAL;
    }
    // The text is sent as given; a refusal by the card comes back as its errno.
    std::lock_guard guard(ctl->mixer->lock);
    return answerStatus(*ctl->mixer, ctl->mixer->card.request({"setenum", std::to_string(ctl->id), string}));
}

int mixer_ctl_get_value(struct mixer_ctl* ctl, unsigned int id) {
    if (ctl == nullptr || id >= ctl->count) {
        return -EINVAL;
    }
    std::lock_guard guard(ctl->mixer->lock);
    const auto answer = ctl->mixer->card.request({"get", std::to_string(ctl->id), std::to_string(id)});
    if (!answer || answer->empty()) {
        return -ctl->mixer->card.error();
    }
    // The answer is text: "ok\t42" leaves the single word "42", returned as 42.
    return atoi((*answer)[0].c_str());
}

}  // extern "C"
