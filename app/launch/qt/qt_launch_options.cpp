/*
 * Connects QCommandLineParser to the shared option table. It registers every entry of
 * kNetworkOptions, then copies back the texts of the options that were set and passes them to the
 * common reader.
 */
#include "app/launch/qt/qt_launch_options.h"

#include "app/launch/settings_location.h"

namespace tvk {

void add_network_options(QCommandLineParser& parser) {
  for (const NetworkOption& option : kNetworkOptions)
    parser.addOption({QString::fromLatin1(option.name), QString::fromUtf8(option.description),
                      QString::fromLatin1(option.value_name)});
}

std::optional<LaunchOptions> read_network_options(const QCommandLineParser& parser,
                                                  const QString& program_path, QString& error) {
  NetworkOptionTexts given;
  for (const NetworkOption& option : kNetworkOptions) {
    const QString name = QString::fromLatin1(option.name);
    if (parser.isSet(name)) given[option.name] = parser.value(name).toStdString();
  }
  std::string failure;
  auto options = read_network_options(given, failure);
  if (!options) {
    error = QString::fromStdString(failure);
    return std::nullopt;
  }
  // The shared reader leaves settings_path empty without --settings, so here it falls back to the
  // location derived from the program's path.
  if (!parser.isSet("settings")) options->settings_path = settings_location_for(program_path.toStdString());
  return options;
}

}  // namespace tvk
