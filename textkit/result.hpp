#pragma once
// The one shape of an operation that can be refused: its value, or the reason it was refused as
// one line for the user (without the program's name, which the caller puts before it). Every
// layer uses it, so it sits at the bottom and depends on nothing of the project.
//
//     Result<LineSpec> spec = parse_line_spec(text);
//     if (!spec) refuse(what + spec.refusal());
//     use(*spec);
//
// An operation with nothing to give back answers Result<void>: `return {};` when it was done.
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

struct Refusal {
    std::string reason;
};

// `return refused("der Pfad ist leer");` from a function that answers any Result<T>.
inline Refusal refused(std::string reason) {
    return Refusal{std::move(reason)};
}

template <class T>
class [[nodiscard]] Result {
  public:
    // From a value, or from what makes one (a unique_ptr of a derived class).
    template <class U = T, std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                !std::is_same_v<std::remove_cvref_t<U>, Refusal> &&
                                                !std::is_same_v<std::remove_cvref_t<U>, Result>,
                                            int> = 0>
    Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
    Result(Refusal refusal) : state_(std::in_place_index<1>, std::move(refusal)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only when ok(). Nothing is checked here and nothing thrown.
    T& operator*() & { return *std::get_if<0>(&state_); }
    const T& operator*() const& { return *std::get_if<0>(&state_); }
    T&& operator*() && { return std::move(*std::get_if<0>(&state_)); }
    T* operator->() { return std::get_if<0>(&state_); }
    const T* operator->() const { return std::get_if<0>(&state_); }

    // The reason; empty when ok().
    const std::string& refusal() const {
        static const std::string none;
        const Refusal* r = std::get_if<1>(&state_);
        return r ? r->reason : none;
    }

  private:
    std::variant<T, Refusal> state_;
};

template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Refusal refusal) : refused_(true), reason_(std::move(refusal.reason)) {}

    bool ok() const { return !refused_; }
    explicit operator bool() const { return ok(); }
    const std::string& refusal() const { return reason_; }

  private:
    bool refused_ = false;
    std::string reason_;
};
