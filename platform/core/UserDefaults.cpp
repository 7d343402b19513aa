/*
 * Keeps key-value preferences as JSON loaded from a file at construction, with one process-wide
 * instance made on first use. Lookups try the stored values first and then the registered
 * defaults; the typed getters convert whatever JSON kind they find. Each setObject and
 * removeObject rewrites the whole file under mutex_ through a staging file that is then renamed
 * over it.
 */
#include "platform/core/UserDefaults.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "platform/core/AppHome.h"
#include "platform/core/DamagedFile.h"
#include "platform/core/JsonFile.h"
#include "platform/core/Log.h"

namespace sondrift::core {
namespace fs = std::filesystem;
namespace {

// Guards only the creation and replacement of gStandard; the instance guards its own values with
// mutex_.
std::mutex gStandardMutex;
UserDefaults* gStandard = nullptr;

}  // namespace

UserDefaults& UserDefaults::standard() {
    std::lock_guard lock(gStandardMutex);
    if (!gStandard) gStandard = new UserDefaults(AppHome::preferences() / "defaults.json");
    return *gStandard;
}

void UserDefaults::reloadStandard() {
    std::lock_guard lock(gStandardMutex);
    delete gStandard;
    gStandard = new UserDefaults(AppHome::preferences() / "defaults.json");
}

UserDefaults::UserDefaults(fs::path file) : file_(std::move(file)) { load(); }

// Absent, Unreadable and Malformed all leave values_ unchanged, so lookups fall back to the
// registered defaults.
void UserDefaults::load() {
    nlohmann::json values;
    std::string problem;
    switch (JsonFile::read(file_, values, problem)) {
        case JsonFile::Status::Absent:
            return;
        case JsonFile::Status::Read:
            values_ = std::move(values);
            return;
        case JsonFile::Status::Unreadable:
            // Out of reach, not damaged: the file stays for the next start.
            logLine("User defaults at %s could not be read: %s", file_.c_str(), problem.c_str());
            return;
        case JsonFile::Status::Malformed:
            break;
    }
    // A damaged file is kept for inspection; the defaults start again, so the next write does
    // not overwrite what is left of the old values.
    std::string error;
    // The empty suffix list means only the file itself is moved aside.
    const fs::path aside = DamagedFile::setAside(file_, {}, &error);
    if (aside.empty())
        logLine("User defaults at %s could not be read (%s) and %s", file_.c_str(), problem.c_str(),
                error.c_str());
    else
        logLine("User defaults at %s could not be read (%s); kept it as %s and started afresh",
                file_.c_str(), problem.c_str(), aside.c_str());
}

void UserDefaults::registerDefaults(const nlohmann::json& values) {
    std::lock_guard lock(mutex_);
    // A non-object is ignored; registering a key again replaces its default, but a stored value
    // still wins.
    if (!values.is_object()) return;
    for (auto it = values.begin(); it != values.end(); ++it) registered_[it.key()] = it.value();
}

bool UserDefaults::hasKey(const std::string& key) const { return objectForKey(key).has_value(); }

std::optional<nlohmann::json> UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    // With "volume" registered as 0.5 and stored as 0.8 the answer is 0.8; after
    // removeObject("volume") it is 0.5.
    if (auto it = values_.find(key); it != values_.end()) return *it;
    if (auto it = registered_.find(key); it != registered_.end()) return *it;
    return std::nullopt;
}

bool UserDefaults::boolForKey(const std::string& key) const {
    auto value = objectForKey(key);
    if (!value) return false;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return value->get<double>() != 0;
    if (value->is_string()) {
        const auto& s = value->get_ref<const std::string&>();
        // "2.5" reads true through atof, while "no" reads false because atof gives 0.
        return s == "YES" || s == "yes" || s == "true" || std::atof(s.c_str()) != 0;
    }
    return false;
}

std::int64_t UserDefaults::integerForKey(const std::string& key) const {
    auto value = objectForKey(key);
    if (!value) return 0;
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    if (value->is_number_integer()) return value->get<std::int64_t>();
    // A number no integer can hold (a hand-edited file) reads as no number at all.
    if (value->is_number()) {
        const double number = value->get<double>();
        constexpr double kLimit = 9223372036854775808.0;  // 2^63
        return std::isfinite(number) && number > -kLimit && number < kLimit
                   ? static_cast<std::int64_t>(number)
                   : 0;
    }
    if (value->is_string()) {
        const std::string& text = value->get_ref<const std::string&>();
        // errno is cleared first so that an ERANGE left by an earlier call is not taken for this
        // one's; "42abc" reads 42, "abc" reads 0.
        errno = 0;
        const long long number = std::strtoll(text.c_str(), nullptr, 10);
        return errno == ERANGE ? 0 : number;
    }
    return 0;
}

double UserDefaults::doubleForKey(const std::string& key) const {
    auto value = objectForKey(key);
    if (!value) return 0;
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    if (value->is_number()) return value->get<double>();
    if (value->is_string()) return std::atof(value->get_ref<const std::string&>().c_str());
    return 0;
}

std::string UserDefaults::stringForKey(const std::string& key) const {
    auto value = objectForKey(key);
    if (!value) return {};
    if (value->is_string()) return value->get<std::string>();
    if (value->is_number_integer()) return std::to_string(value->get<std::int64_t>());
    // A non-integer number comes out as JSON text, such as "0.5"; booleans, null, arrays and
    // objects give an empty string.
    if (value->is_number()) return value->dump();
    return {};
}

void UserDefaults::setObject(const std::string& key, const nlohmann::json& value) {
    std::lock_guard lock(mutex_);
    values_[key] = value;
    // The write's outcome is not returned here; synchronize() answers it.
    writeLocked();
}

void UserDefaults::removeObject(const std::string& key) {
    std::lock_guard lock(mutex_);
    values_.erase(key);
    writeLocked();
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    return writeLocked();
}

bool UserDefaults::writeLocked() {
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    fs::path staging = file_;
    // The process id in the staging name, as in "defaults.json.tmp1234", keeps two processes from
    // writing one staging file.
    staging += ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(staging, std::ios::trunc);
        if (!out) {
            logLine("User defaults could not be written to %s", staging.c_str());
            return false;
        }
        out << values_.dump(2);
        // Flushing before the check makes a failed write show in the stream state before the file
        // is renamed into place.
        out.flush();
        if (!out) {
            out.close();
            fs::remove(staging, ec);
            return false;
        }
    }
    fs::rename(staging, file_, ec);
    // On a failed rename the staging file is removed and the old file stays as it was; only a
    // failure to open the staging file is logged.
    if (ec) {
        fs::remove(staging, ec);
        return false;
    }
    return true;
}

}  // namespace sondrift::core
