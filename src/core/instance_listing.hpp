#pragma once
// The ids of the readable instances, in the order of the instance listing (by name).
#include <string>
#include <vector>

namespace kivo {

// Every folder under <data>/instances whose name is a valid instance id and whose
// instance.json reads as an instance, sorted by the cleaned instance name (name order,
// stable over the folder listing). Never fails: an unreadable folder gives nothing.
std::vector<std::string> listed_instance_ids();

}  // namespace kivo
