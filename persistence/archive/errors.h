#pragma once
// Error kinds raised by the archives. Callers tell misuse apart by type; the
// message texts are fixed and may be shown to testers.
#include <stdexcept>
#include <string>

namespace Terravel::Archive {

// A call made off the main thread.
class AssertionError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// A bad argument: archive name, disposed archive, key of another type, record too long.
class ArgumentError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// A value type without a coder, an unknown type id, an oversized file.
class NotSupportedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A read of a key as another type than it holds.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class InvalidOperationError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// An archive cached under a key is not of the requested type.
class InvalidCastError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// No creator is registered for the requested kind.
class KeyNotFoundError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

// A creator that built nothing, a failed file operation.
class ArchiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace Terravel::Archive
