#pragma once
// The object archive kinds, one per file format. JSON and binary (CBOR) use the
// stored type's JSON mapping (nlohmann to_json/from_json); the XML kinds use its XML
// mapping (to_xml/from_xml, see xml_mapping.h). Every kind writes the whole file
// atomically; a copy made by Value is the stored type's own deep copy.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kinet/console.h"
#include "kinet/filesystem.h"
#include "kinet/json.h"
#include "kinet/task.h"
#include "persistence/archive/basic_object_archive.h"
#include "persistence/archive/xml_mapping.h"

namespace Terravel::Archive {

template <typename T>
class JsonArchive final : public BasicObjectArchive<T, IJsonArchive<T>> {
public:
    using BasicObjectArchive<T, IJsonArchive<T>>::BasicObjectArchive;

protected:
    void ObjectSerialize(const std::string& filePath, const T& data) override {
        Kinet::FileSystem::WriteAllTextAtomic(filePath, nlohmann::json(data).dump());
    }
    std::optional<T> DeserializeObject(const std::string& filePath) override {
        try {
            return Kinet::Json::Parse(Kinet::FileSystem::ReadAllText(filePath, Kinet::Json::kDefaultMaxBytes)).template get<T>();
        } catch (const std::exception& e) {
            Kinet::Debug::LogError(std::string("Deserialize failed:") + e.what());
            return std::nullopt;
        }
    }
    void OnDisposed() override { this->ReleaseAs(IJsonArchive<T>::CacheKind()); }
};

// The binary form of the JSON mapping (CBOR): the stored type alone decides what is
// built from the stream.
class CborFormatter {
public:
    template <typename T>
    std::vector<std::uint8_t> Serialize(const T& value) const {
        return nlohmann::json::to_cbor(nlohmann::json(value));
    }
    template <typename T>
    T Deserialize(std::span<const std::uint8_t> bytes) const {
        return Kinet::Json::ParseCbor(bytes).template get<T>();
    }
};

template <typename T>
class BinaryArchive final : public BasicObjectArchive<T, IBinaryArchive<T>> {
public:
    using BasicObjectArchive<T, IBinaryArchive<T>>::BasicObjectArchive;

protected:
    void ObjectSerialize(const std::string& filePath, const T& data) override {
        Kinet::FileSystem::WriteAllBytesAtomic(filePath, _formatter.Serialize(data));
    }
    std::optional<T> DeserializeObject(const std::string& filePath) override {
        try {
            return _formatter.template Deserialize<T>(Kinet::FileSystem::ReadAllBytes(filePath, Kinet::Json::kDefaultMaxBytes));
        } catch (const std::exception& e) {
            Kinet::Debug::LogError(std::string("Deserialize failed:") + e.what());
            return std::nullopt;
        }
    }
    void OnDisposed() override { this->ReleaseAs(IBinaryArchive<T>::CacheKind()); }

private:
    CborFormatter _formatter;
};

namespace detail {
// Reads a file of one of the XML-like kinds: an open failure is raised; damage logs
// "Failed to serialize. Reason: ..." and yields none.
template <typename T, typename Parse>
std::optional<T> ReadContractFile(const std::string& filePath, Parse parse) {
    const std::string text = Kinet::FileSystem::ReadAllText(filePath, Kinet::Json::kDefaultMaxBytes);
    try {
        return parse(text);
    } catch (const std::exception& e) {
        Kinet::Debug::LogWarning(std::string("Failed to serialize. Reason: ") + e.what());
        return std::nullopt;
    }
}
}  // namespace detail

template <XmlMapped T>
class XmlArchive final : public BasicObjectArchive<T, IXmlArchive<T>> {
public:
    using BasicObjectArchive<T, IXmlArchive<T>>::BasicObjectArchive;

protected:
    void ObjectSerialize(const std::string& filePath, const T& data) override {
        Kinet::FileSystem::WriteAllTextAtomic(filePath, XmlDocument::Write(data));
    }
    std::optional<T> DeserializeObject(const std::string& filePath) override {
        static const XmlReader::WarningSink warn = [](const std::string& line) { Kinet::Debug::LogWarning(line); };
        return detail::ReadContractFile<T>(filePath, [](const std::string& text) { return XmlDocument::Read<T>(text, &warn); });
    }
    void OnDisposed() override { this->ReleaseAs(IXmlArchive<T>::CacheKind()); }
};

template <XmlMapped T>
class DataContractArchive final : public BasicObjectArchive<T, IDataContractArchive<T>> {
public:
    using BasicObjectArchive<T, IDataContractArchive<T>>::BasicObjectArchive;

protected:
    void ObjectSerialize(const std::string& filePath, const T& data) override {
        Kinet::FileSystem::WriteAllTextAtomic(filePath, XmlDocument::WriteDataContract(data));
    }
    std::optional<T> DeserializeObject(const std::string& filePath) override {
        return detail::ReadContractFile<T>(filePath,
                                           [](const std::string& text) { return XmlDocument::Read<T>(text, nullptr); });
    }
    void OnDisposed() override { this->ReleaseAs(IDataContractArchive<T>::CacheKind()); }
};

template <typename T>
class DataContractJsonArchive final : public BasicObjectArchive<T, IDataContractJsonArchive<T>> {
public:
    using BasicObjectArchive<T, IDataContractJsonArchive<T>>::BasicObjectArchive;

protected:
    void ObjectSerialize(const std::string& filePath, const T& data) override {
        Kinet::FileSystem::WriteAllTextAtomic(filePath, nlohmann::json(data).dump());
    }
    std::optional<T> DeserializeObject(const std::string& filePath) override {
        return detail::ReadContractFile<T>(
            filePath, [](const std::string& text) { return Kinet::Json::Parse(text).template get<T>(); });
    }
    void OnDisposed() override { this->ReleaseAs(IDataContractJsonArchive<T>::CacheKind()); }
};

// The file's whole text, UTF-8 without byte-order mark.
class FileArchive final : public BasicObjectArchive<std::string, IFileArchive> {
public:
    using BasicObjectArchive<std::string, IFileArchive>::BasicObjectArchive;

protected:
    void ObjectSerialize(const std::string& filePath, const std::string& data) override;
    std::optional<std::string> DeserializeObject(const std::string& filePath) override;
    void OnDisposed() override;
};

// Writes and reads the file for a custom object archive.
template <typename T>
class IObjectArchiveDelegate {
public:
    virtual ~IObjectArchiveDelegate() = default;
    virtual void ObjectSerialize(const std::string& filePath, const T& data) = 0;
    virtual T DeserializeObject(const std::string& filePath) = 0;
};

// An object archive whose format a delegate supplies. The delegate writes a sibling
// file that then replaces the main file, so its writes are as safe as the others'.
template <typename T>
class CustomObjectArchive final : public BasicObjectArchive<T, IObjectArchive<T>> {
public:
    CustomObjectArchive(std::string fileName, std::shared_ptr<IObjectArchiveDelegate<T>> delegate)
        : BasicObjectArchive<T, IObjectArchive<T>>(std::move(fileName)), _delegate(std::move(delegate)) {}

protected:
    void ObjectSerialize(const std::string& filePath, const T& data) override {
        const std::string part = filePath + ".part";
        _delegate->ObjectSerialize(part, data);
        Kinet::FileSystem::Move(part, filePath, true);
    }
    std::optional<T> DeserializeObject(const std::string& filePath) override {
        return _delegate->DeserializeObject(filePath);
    }
    void OnDisposed() override { this->ReleaseAs(IObjectArchive<T>::CacheKind()); }

private:
    std::shared_ptr<IObjectArchiveDelegate<T>> _delegate;
};

// Whole-file helpers on a worker. Nothing in the game calls them.
class FileUtils {
public:
    static Kinet::Task<std::vector<std::uint8_t>> ToBytesAsync(std::string filePath);
    static Kinet::Task<void> WriteBytesAsync(std::string filePath, std::vector<std::uint8_t> bytes);
};

}  // namespace Terravel::Archive
