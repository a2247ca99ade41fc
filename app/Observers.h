// Observer lists: several listeners, each held by a subscription that unsubscribes when it goes.
//
// Threads: subscribe, unsubscribe and notify on one thread (the user-interface thread).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace corva {

// Ends its subscription when destroyed; the list may go first.
class TSubscription {
public:
    TSubscription() = default;
    explicit TSubscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    TSubscription(TSubscription&& o) noexcept : cancel_(std::exchange(o.cancel_, {})) {}
    TSubscription& operator=(TSubscription&& o) noexcept {
        if (this != &o) {
            Cancel();
            cancel_ = std::exchange(o.cancel_, {});
        }
        return *this;
    }
    TSubscription(const TSubscription&) = delete;
    TSubscription& operator=(const TSubscription&) = delete;
    ~TSubscription() { Cancel(); }
    void Cancel() {
        if (cancel_) std::exchange(cancel_, {})();
    }

private:
    std::function<void()> cancel_;
};

template <class... Args>
class TObserverList {
public:
    using TProc = std::function<void(Args...)>;

    [[nodiscard]] TSubscription Subscribe(TProc proc) {
        const int64_t id = state_->Next++;
        state_->Procs.emplace(id, std::move(proc));
        std::weak_ptr<TState> weak = state_;
        return TSubscription([weak, id] {
            if (auto s = weak.lock()) s->Procs.erase(id);
        });
    }
    // A listener may unsubscribe itself or others while being told; those removed are skipped.
    void Notify(Args... args) const {
        std::vector<int64_t> ids;
        ids.reserve(state_->Procs.size());
        for (const auto& p : state_->Procs)
            ids.push_back(p.first);
        for (int64_t id : ids) {
            auto it = state_->Procs.find(id);
            if (it == state_->Procs.end()) continue;
            TProc proc = it->second;
            proc(args...);
        }
    }
    size_t Count() const { return state_->Procs.size(); }

private:
    struct TState {
        std::map<int64_t, TProc> Procs;
        int64_t Next = 0;
    };
    std::shared_ptr<TState> state_ = std::make_shared<TState>();
};

} // namespace corva
