// One shared object per type: the application's managed state and services.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>

namespace tolvek {

class TypedSlots {
 public:
  template <class T>
  void put(std::shared_ptr<T> value) {
    slots_[std::type_index(typeid(T))] = std::move(value);
  }

  template <class T>
  T* find() const {
    const auto slot = slots_.find(std::type_index(typeid(T)));
    return slot == slots_.end() ? nullptr : static_cast<T*>(slot->second.get());
  }

  // The same, sharing its ownership: the holder keeps it alive on its own.
  template <class T>
  std::shared_ptr<T> find_shared() const {
    const auto slot = slots_.find(std::type_index(typeid(T)));
    return slot == slots_.end() ? nullptr : std::static_pointer_cast<T>(slot->second);
  }

  // Asking for state that was never handed over is a programming error.
  template <class T>
  T& get() const {
    if (T* value = find<T>()) return *value;
    throw std::logic_error(std::string("no managed state of type ") + typeid(T).name());
  }

 private:
  std::map<std::type_index, std::shared_ptr<void>> slots_;
};

}  // namespace tolvek
