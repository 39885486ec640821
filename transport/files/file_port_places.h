#pragma once
// The places of the file port (TSIPFileListener): every connection holds
// one of the places before a right password from its accept, and one of
// the served places from its right password to its Bind.
//
// When the places of a kind are full, a newcomer takes the place of one of
// a holder over its fair share: the user whose connections hold the most
// (named by their Login before a right password; a name no user of the
// server holds, or none yet, counts as nobody's, one holder for them all),
// else the network (/24), else the address, when it holds more than one
// over an equal share of them all; of it, whoever of its networks and
// addresses holds the most, the one that has held its place longest. That
// one gives way in its grace or not: a holder over its share is crowding
// others out. When every holder holds alike, only one that has gone its
// grace without its login gives way, of the address holding the most such,
// the one that has held its place longest; before a right password one of
// an idle address gives way first, to a newcomer of an address that is not.
// Beyond its address's places, an address makes room among its own: a
// user over his share there gives way, else before a right password its
// oldest connection (nothing before a password tells a neighbour behind
// the address from the user he names), a served one only past its grace.
//
// A connection vouched for (its Login names a user one of whose transfers
// awaits a connection from the address of his dialog, one for each such
// transfer) takes a place before its password ahead of every one that is
// not, in its grace or not, and gives way only to another vouched for.
//
// When none may go, a newcomer before its password that has not yet sent
// anything waits at the door for its Login (it holds no place meanwhile;
// at the end of its grace there, it takes a place if one may be had then),
// else it is closed; a right password waits unanswered until a place
// frees. Those closed for want of a place are told to the refusal log.
#include <chrono>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "transport/files/file_port_connection.h"

namespace TSIP {

class TSIPFilePortPlaces {
 public:
  using Connections = std::vector<std::unique_ptr<TSIPFilePortConnection>>;

  explicit TSIPFilePortPlaces(const TSIPFileListener::Options& options) : options_(options) {}

  // Every connection the port holds, before a right password or served,
  // and those at the door.
  Connections& All() { return connections_; }

  // A new connection takes a place before its password, made when another
  // gives way to it; else it waits at the door for its Login, or is
  // closed when it sent one.
  void Add(UniqueFd socket, uint32_t source, FilePortClock::time_point now);
  // A connection at the door sent something: its place is judged again,
  // now that its Login tells whose it is; it is closed when none may be had.
  void Knock(TSIPFilePortConnection& connection, FilePortClock::time_point now);
  // The user its Login names may have changed: whose it holds its place
  // for, and whether it is vouched for.
  void Named(TSIPFilePortConnection& connection);
  // Its right password takes a served place for its Bind, made when
  // another gives way to it; false when none may yet.
  bool Serve(TSIPFilePortConnection& connection, FilePortClock::time_point now);
  // Milliseconds until the next deadline, or until a served connection's
  // grace ends while a right password waits for a place (rounded up); -1
  // for none.
  int PollTimeout(FilePortClock::time_point now) const;
  // Those past their deadline are done with.
  void Expire(FilePortClock::time_point now);
  void RemoveOver();

 private:
  using Held = std::vector<TSIPFilePortConnection*>;
  Held Holding(bool served, const uint32_t* source) const;
  TSIPFilePortConnection* OverShare(const Held& held, const TSIPFilePortConnection& newcomer) const;
  TSIPFilePortConnection* PastGrace(const Held& held, const TSIPFilePortConnection& newcomer,
                                    FilePortClock::time_point now) const;
  bool MakeRoomBeforePassword(const TSIPFilePortConnection& newcomer, FilePortClock::time_point now);
  void GiveWay(TSIPFilePortConnection& connection, FilePortClock::time_point now);
  // Sends it to the door, the one that waited there longest giving way
  // when the door is full.
  void ToTheDoor(TSIPFilePortConnection& connection, FilePortClock::time_point now);
  // Closes one that found no place, and tells the refusal log.
  void Refuse(TSIPFilePortConnection& connection);
  bool GraceOver(const TSIPFilePortConnection& connection, FilePortClock::time_point now) const;
  std::chrono::milliseconds Grace() const { return std::chrono::milliseconds(options_.loginGraceMs); }
  bool IsIdle(uint32_t source) const { return idle_.contains(source); }
  void MarkIdle(uint32_t source, FilePortClock::time_point now);

  const TSIPFileListener::Options& options_;
  Connections connections_;
  // Counts the changes of the served places: a right password that found
  // none asks again only after one, or once a served one's grace ended.
  uint64_t servedChanges_ = 0;
  std::unordered_map<uint32_t, FilePortClock::time_point> idle_;  // address -> idle until
};

}  // namespace TSIP
