#pragma once
// A small bag of values keyed by type, carried with one request through the
// middleware layers (a layer leaves a note for a later one, or for the caller).

#include <memory>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace tarnel::net {

class Extensions {
public:
    // Stores `value`, replacing any value of the same type.
    template <class T>
    T& insert(T value) {
        auto p = std::make_shared<T>(std::move(value));
        T& ref = *p;
        items_[typeid(T)] = std::move(p);
        return ref;
    }

    template <class T>
    T* get() {
        auto it = items_.find(typeid(T));
        return it == items_.end() ? nullptr : static_cast<T*>(it->second.get());
    }
    template <class T>
    const T* get() const {
        auto it = items_.find(typeid(T));
        return it == items_.end() ? nullptr : static_cast<const T*>(it->second.get());
    }

    template <class T>
    bool contains() const { return items_.count(typeid(T)) != 0; }

    template <class T>
    bool remove() { return items_.erase(typeid(T)) != 0; }

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> items_;
};

}  // namespace tarnel::net
