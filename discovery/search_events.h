#pragma once
// What a search tells the application as it runs. The search fills the
// device table and the device list itself; the application turns these
// events into its window state, log lines and the selection.

#include <string>

namespace tvk {

class SearchEvents {
 public:
  virtual ~SearchEvents() = default;

  // The list was emptied and disabled and the table reset; nothing sent yet.
  virtual void search_started() = 0;
  // The socket is open and the search timer runs.
  virtual void search_running() = 0;
  // Entry `index` was added to the list; the first one is selected already.
  virtual void device_listed(int index) = 0;
  // Entry texts changed (a name arrived), or a listed device learnt of
  // another device with its MAC.
  virtual void list_changed() = 0;
  // Every 500 ms while the search runs.
  virtual void search_progress() = 0;
  // The search time is over: `count` devices listed, selection made.
  virtual void search_ended(int count) = 0;
  // The name queries that end a search have all been sent (or there were
  // none, or the socket could not be opened): the search commands may be
  // given again.
  virtual void search_finished() = 0;
  // More devices answered than the list can hold.
  virtual void list_full(int limit) = 0;
  // No search could run: the socket could not be opened (the platform's
  // words). search_finished() follows.
  virtual void search_failed(const std::string& /*socket_error*/) {}
};

}  // namespace tvk
