#pragma once
// The palette's command table and its filter. The table is built afresh from
// the store on every use, so counts, sizes and per-tool commands are current.
// Main thread only.

#include <QString>
#include <functional>
#include <string>
#include <vector>

namespace orvane::app {

class ToolsHubStore;
class PanelService;

struct PaletteCommand {
    QString id;
    QString title;
    QString subtitle;
    QString symbol;
    std::function<void()> run;
    // Lower-cased title and subtitle, made once per table for the filter.
    std::string foldedTitle;
    std::string foldedSubtitle;
};

// Six fixed commands, then quit./open./build./rollback. per tool in list order.
// `panels` asks before clearing every backup (Return runs the first match, so
// typing "清理" and Return must not delete them unasked); null answers "cancel".
std::vector<PaletteCommand> paletteCommands(ToolsHubStore& store, PanelService* panels);

// Trimmed and lower-cased query as a substring of the lower-cased title, else
// of the subtitle; table order; an empty query keeps everything.
std::vector<PaletteCommand> filterPaletteCommands(const std::vector<PaletteCommand>& table, const QString& query);

}  // namespace orvane::app
