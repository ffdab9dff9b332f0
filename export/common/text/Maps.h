#pragma once

#include <list>
#include <map>
#include <string>
#include <type_traits>

namespace pyx {

/// Inserts the key, or replaces its value.
template <class Key, class Value>
void setMapValue(std::map<Key, Value>& map, const std::type_identity_t<Key>& key,
                 const std::type_identity_t<Value>& value) {
    map.insert_or_assign(key, value);
}

/// The same for the registries, which file pointers by name.
template <class Entry>
void assignMapEntry(std::map<std::string, Entry*>& map, const std::string& key,
                    std::type_identity_t<Entry*> value) {
    setMapValue(map, key, value);
}

/// Copies the key's value out; false, with `value` untouched, if the key is absent.
template <class Key, class Value>
bool lookupMapValue(const std::map<Key, Value>& map, const std::type_identity_t<Key>& key, Value& value) {
    const auto entry = map.find(key);
    if (entry == map.end())
        return false;
    value = entry->second;
    return true;
}

/// Appends the keys, in order.
template <class Key, class Value>
void getMapKeys(const std::map<Key, Value>& map, std::list<Key>& keys) {
    for (const auto& entry : map)
        keys.push_back(entry.first);
}

} // namespace pyx
