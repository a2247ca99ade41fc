// A list of listeners for the editor's notifications: several views may listen at once, and each
// subscription ends when its handle is destroyed (a view that goes away stops listening by itself).
//
// Threads: user-interface thread only.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace corva {

// Ends its subscription when destroyed; outliving the list it came from is harmless.
class TSubscription {
public:
    TSubscription() = default;
    explicit TSubscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    ~TSubscription() { Reset(); }
    TSubscription(TSubscription&& o) noexcept : cancel_(std::exchange(o.cancel_, nullptr)) {}
    TSubscription& operator=(TSubscription&& o) noexcept {
        if (this != &o) {
            Reset();
            cancel_ = std::exchange(o.cancel_, nullptr);
        }
        return *this;
    }
    TSubscription(const TSubscription&) = delete;
    TSubscription& operator=(const TSubscription&) = delete;

    void Reset() {
        if (auto c = std::exchange(cancel_, nullptr)) c();
    }
    void Cancel() { Reset(); }

private:
    std::function<void()> cancel_;
};

template <typename... Args> class TObserverList {
public:
    using Listener = std::function<void(Args...)>;
    using TProc = Listener;

    [[nodiscard]] TSubscription Subscribe(Listener listener) {
        const int id = state_->NextId++;
        state_->Entries.push_back({id, std::make_shared<Listener>(std::move(listener))});
        std::weak_ptr<State> weak = state_;
        return TSubscription([weak, id] {
            if (auto s = weak.lock()) std::erase_if(s->Entries, [id](const Entry& e) { return e.Id == id; });
        });
    }

    // A listener may unsubscribe itself or others while being told; those it removes are not called.
    void Notify(Args... args) const {
        const std::vector<Entry> snapshot = state_->Entries;
        for (const Entry& e : snapshot) {
            const bool still = std::any_of(state_->Entries.begin(), state_->Entries.end(),
                                           [&](const Entry& x) { return x.Id == e.Id; });
            if (still) (*e.Call)(args...);
        }
    }

    size_t Count() const { return state_->Entries.size(); }

private:
    struct Entry {
        int Id;
        std::shared_ptr<Listener> Call;
    };
    struct State {
        std::vector<Entry> Entries;
        int NextId = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace corva
