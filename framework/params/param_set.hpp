#pragma once
// What a plug-in's parameter set offers the host layer: the list of its
// parameters with ids and groups, and its persisted text fields, saved and
// loaded by name with the host's state.

#include <map>
#include <string>
#include <vector>

#include "framework/params/param.hpp"

namespace drovmere {

struct ParamListEntry {
  std::string id;     // stable id the host stores values under
  Param* param;       // owned by the parameter set, lives as long as it
  std::string group;  // group the host shows the parameter in; may be empty
};

// Persisted text fields by name.
using PersistedFields = std::map<std::string, std::string>;

class ParamSet {
 public:
  virtual ~ParamSet() = default;
  // Main thread. Every parameter, in the order the host lists them.
  [[nodiscard]] virtual std::vector<ParamListEntry> param_list() = 0;
  // Main thread. Writes the set's persisted fields into `fields`.
  virtual void save_persisted_fields(PersistedFields& fields) const = 0;
  // Main thread. Reads the set's persisted fields back from `fields`.
  virtual void load_persisted_fields(const PersistedFields& fields) = 0;
};

}  // namespace drovmere
