#include "beat/BeatHistoryViewController.h"

#include <cstdio>

#include "platform/core/Localized.h"
#include "platform/core/Log.h"
#include "platform/services/SharedHistoryStore.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

namespace sondrift::beat {
using core::localizedString;

namespace {

const ui::Color kBackground = ui::Color::rgb255(0, 42, 69);
constexpr double kBarHeight = 64;

// A row's text: the localized format "BPMHistory" with the entry's name and tempo.
std::string rowText(const services::BPMHistory& entry) {
    const std::string format = localizedString("BPMHistory");
    char buffer[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(buffer, sizeof buffer, format.c_str(), entry.name().c_str(),
                  static_cast<double>(entry.bpm()));
#pragma GCC diagnostic pop
    return buffer;
}

}  // namespace

BeatHistoryViewController::BeatHistoryViewController() = default;

BeatHistoryViewController::~BeatHistoryViewController() {
    if (table_) {
        table_->setDataSource(nullptr);
        table_->setDelegate(nullptr);
    }
}

void BeatHistoryViewController::loadView() {
    const ui::Rect bounds = ui::Window::main().bounds();
    auto root = std::make_unique<ui::View>(bounds);
    root->setBackgroundColor(kBackground);

    auto* title = root->add<ui::Label>(ui::Rect(80, 20, bounds.width() - 160, kBarHeight - 20));
    title->setText(localizedString("BeatHistory"));
    title->setTextColor(ui::Color::whiteColor());
    title->setTextAlignment(ui::TextAlignment::Center);
    title->setFont(ui::Font::boldSystem(17));

    backButton_ = root->add<ui::Button>(ui::Rect(8, 20, 72, kBarHeight - 20));
    backButton_->setTitle(localizedString("Back"));
    backButton_->setTitleColor(ui::Color::whiteColor());
    backButton_->onTap = [this] { back(); };

    table_ = root->add<ui::TableView>(
        ui::Rect(0, kBarHeight, bounds.width(), bounds.height() - kBarHeight));
    setView(std::move(root));
}

void BeatHistoryViewController::viewDidLoad() {
    table_->registerCell(kCellIdentifier, [](const std::string& identifier) {
        return std::make_unique<ui::TableViewCell>(ui::TableViewCell::Style::Default, identifier);
    });
    entries_.clear();
    if (auto context = services::SharedHistoryStore::sharedContext()) {
        std::string error;
        auto found = context->executeFetchRequest<services::BPMHistory>(
            services::SortDescriptor{"current_date", false}, &error);
        if (found)
            entries_ = std::move(*found);
        else
            core::logLine("The beat history cannot be read: %s", error.c_str());
    }
    table_->setDataSource(this);
    table_->setDelegate(this);
    table_->reloadData();
}

bool BeatHistoryViewController::shouldAutorotate() const {
    return ui::isLandscape(interfaceOrientation());
}

unsigned BeatHistoryViewController::supportedInterfaceOrientations() const {
    return ui::OrientationMask::Portrait | ui::OrientationMask::PortraitUpsideDown;
}

void BeatHistoryViewController::back() {
    if (auto* presenting = presentingViewController())
        presenting->dismiss(true);
    else
        dismiss(true);
}

int BeatHistoryViewController::numberOfSections(ui::TableView&) {
    return 1;
}

int BeatHistoryViewController::numberOfRows(ui::TableView&, int) {
    return static_cast<int>(entries_.size());
}

ui::TableViewCell* BeatHistoryViewController::cellForRow(ui::TableView& tableView,
                                                         const ui::IndexPath& indexPath) {
    auto* cell = tableView.dequeueReusableCell(kCellIdentifier);
    if (!cell || indexPath.row < 0 || indexPath.row >= static_cast<int>(entries_.size()))
        return cell;
    cell->textLabel()->setText(rowText(*entries_[static_cast<std::size_t>(indexPath.row)]));
    return cell;
}

bool BeatHistoryViewController::canEditRow(ui::TableView&, const ui::IndexPath&) {
    return true;
}

void BeatHistoryViewController::commitDeleteRow(ui::TableView& tableView,
                                                const ui::IndexPath& indexPath) {
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(entries_.size())) return;
    auto context = services::SharedHistoryStore::sharedContext();
    if (!context) return;
    const auto row = static_cast<std::size_t>(indexPath.row);
    context->deleteObject(entries_[row]);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(row));
    tableView.deleteRows({indexPath});
    tableView.reloadData();
    std::string error;
    if (!context->save(&error)) core::logLine("Couldn't save: %s", error.c_str());
}

}  // namespace sondrift::beat
