#pragma once
// Test support: a fresh temporary data folder installed as the persistent data path for the
// fixture's lifetime; the previous path comes back and the folder is removed afterwards.
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "kinet/application.h"

namespace Kinet::Testing {

class DataFolder {
public:
    explicit DataFolder(const std::string& prefix = "zorrin-data") {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
        previous_ = Application::PersistentDataPath();
        Application::SetPersistentDataPath(path_.string());
    }
    ~DataFolder() {
        Application::SetPersistentDataPath(previous_);
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;

    std::string str() const { return path_.string(); }
    std::string operator/(const std::string& rel) const { return (path_ / rel).string(); }

private:
    std::filesystem::path path_;
    std::string previous_;
};

}  // namespace Kinet::Testing
