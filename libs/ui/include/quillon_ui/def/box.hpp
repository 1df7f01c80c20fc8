#pragma once
// `Box<T>`: one owned value on the heap with value semantics. Copying a box copies the
// value it holds (deep copy), comparing two boxes compares their values. Node trees hold
// single child nodes through boxes, so that a record can hold a node before the node type
// is complete and a copied tree shares nothing with its source. A box always holds a value
// unless it was moved from.

#include <memory>
#include <utility>

namespace quillon_ui::def {

template <typename T>
class Box {
public:
    /// A box holding a default-constructed value.
    Box() : value_(std::make_unique<T>()) {}
    /// A box holding `value`.
    Box(T value) : value_(std::make_unique<T>(std::move(value))) {}  // NOLINT: implicit by design
    Box(const Box& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& other) {
        if (this != &other) value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;
    ~Box() = default;

    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return value_.get(); }
    const T* operator->() const { return value_.get(); }
    T* get() { return value_.get(); }
    const T* get() const { return value_.get(); }

    /// Equal when both hold equal values (or both were moved from).
    friend bool operator==(const Box& a, const Box& b) {
        if (!a.value_ || !b.value_) return a.value_ == b.value_;
        return *a.value_ == *b.value_;
    }

private:
    std::unique_ptr<T> value_;
};

}  // namespace quillon_ui::def
