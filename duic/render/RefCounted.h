#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace duic {

// Base of every canvas and render resource: an atomic count that starts at 1, so the
// creator's reference is the first one.
class RefCounted {
public:
    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;
    virtual ~RefCounted() = default;

    void AddRef() const { count_.fetch_add(1, std::memory_order_relaxed); }
    void Release() const {
        if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    int32_t RefCount() const { return count_.load(std::memory_order_relaxed); }

private:
    mutable std::atomic<int32_t> count_{1};
};

// Intrusive smart pointer. Constructing from a raw pointer adopts the reference that the
// pointer's creator holds: `Ref<Bitmap> b(new CairoBitmap(...))` owns the new object alone.
template <typename T> class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    explicit Ref(T* adopted) : ptr_(adopted) {}
    Ref(const Ref& other) : ptr_(other.ptr_) {
        if (ptr_) ptr_->AddRef();
    }
    Ref(Ref&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    template <typename U> Ref(const Ref<U>& other) : ptr_(other.get()) {
        if (ptr_) ptr_->AddRef();
    }
    template <typename U> Ref(Ref<U>&& other) noexcept : ptr_(other.Leak()) {}
    ~Ref() {
        if (ptr_) ptr_->Release();
    }

    Ref& operator=(const Ref& other) {
        Ref(other).swap(*this);
        return *this;
    }
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) Ref(std::move(other)).swap(*this);
        return *this;
    }
    Ref& operator=(std::nullptr_t) {
        Ref().swap(*this);
        return *this;
    }

    // Another reference to an object someone else already holds.
    static Ref Share(T* p) {
        if (p) p->AddRef();
        return Ref(p);
    }

    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    T& operator*() const { return *ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

    // Gives up ownership without dropping the reference.
    [[nodiscard]] T* Leak() { return std::exchange(ptr_, nullptr); }
    void swap(Ref& other) noexcept { std::swap(ptr_, other.ptr_); }

    friend bool operator==(const Ref& a, const Ref& b) { return a.ptr_ == b.ptr_; }
    friend bool operator==(const Ref& a, std::nullptr_t) { return a.ptr_ == nullptr; }

private:
    T* ptr_ = nullptr;
};

template <typename T, typename... Args> Ref<T> MakeRef(Args&&... args) {
    return Ref<T>(new T(std::forward<Args>(args)...));
}

} // namespace duic
