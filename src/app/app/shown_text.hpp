#pragma once
// The one way a view turns text from outside (catalogs, bundles, sources,
// builds) into what a label, row, menu or tooltip shows: control characters
// and bidirectional controls made visible, as the command-line tool prints
// them, so a name can neither break a line nor pass for another text.

#include <QString>
#include <string>
#include <string_view>

#include "core/text/visible_text.hpp"

namespace orvane::app {

inline QString shownText(std::string_view utf8, bool keepLineFeeds = false) {
    return QString::fromStdString(text::visibleText(utf8, keepLineFeeds));
}

inline QString shownText(const QString& text, bool keepLineFeeds = false) {
    return shownText(text.toStdString(), keepLineFeeds);
}

}  // namespace orvane::app
