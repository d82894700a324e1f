/*
 * Turns messages into tagged bytes and back, and packs several into one packet. Encode writes a
 * tag, which is the variant index plus a base for the direction, and the matching Put writes the
 * fields; on the way in, DecodePacket splits the packet and DecodeOne picks the Get by tag. A Put
 * and its Get must handle the same fields in the same order, since nothing on the wire names them.
 * Bad data is treated differently on the two sides: a Put given something over its cap throws
 * InvariantBroken, while a Get marks the reader failed and the whole packet is dropped.
 */
#include "protocol/messages.h"

#include "protocol/invariant.h"
#include "protocol/wire.h"

namespace rumble::protocol {
namespace {

// Message tags: client messages from 1, server messages from 64, in variant order.
constexpr uint8_t kClientTagBase = 1;
constexpr uint8_t kServerTagBase = 64;
// Must differ from every message tag, because DecodePacket tells a batch from a lone message by
// the first byte alone.
constexpr uint8_t kBatchTag = 127;
constexpr size_t kBatchHeader = 3;  // tag + u16 count

// The values must follow the order of RpcArg's alternatives: PutArgs writes the variant's index
// and GetArgs reads it as this tag.
enum class ArgTag : uint8_t { Int = 0, Float = 1, Bool = 2, String = 3, Bytes = 4, Vec3 = 5 };
// The same tie holds between these values and the order of PropValue's alternatives.
enum class PropTag : uint8_t { Int = 0, Float = 1, Bool = 2, String = 3 };

// ---- shared pieces ---------------------------------------------------------------

void PutVec3(Writer& w, const Vec3& v) { w.F32(v.x); w.F32(v.y); w.F32(v.z); }
Vec3 GetVec3(Reader& r) {
  Vec3 v;
  // One statement for each field fixes the reading order; as arguments of a single call the three
  // reads could run in any order.
  v.x = r.F32();
  v.y = r.F32();
  v.z = r.F32();
  return v;
}

void PutStr(Writer& w, const std::string& s, size_t cap) {
  // The readers refuse a string longer than the same cap, so one sent over it would cost the far
  // end the whole packet.
  RUMBLE_INVARIANT(s.size() <= cap, "string over its cap");
  w.Str(s);
}

void PutArgs(Writer& w, const std::vector<RpcArg>& args) {
  RUMBLE_INVARIANT(args.size() <= kMaxArgs, "too many arguments");
  // The count travels in one byte, so kMaxArgs must stay at 255 or below.
  w.U8(static_cast<uint8_t>(args.size()));
  for (const RpcArg& a : args) {
    w.U8(static_cast<uint8_t>(a.index()));
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, int32_t>) w.I32(v);
          else if constexpr (std::is_same_v<T, float>) w.F32(v);
          else if constexpr (std::is_same_v<T, bool>) w.Bool(v);
          else if constexpr (std::is_same_v<T, std::string>) PutStr(w, v, kMaxArgString);
          else if constexpr (std::is_same_v<T, Bytes>) {
            RUMBLE_INVARIANT(v.size() <= kMaxArgBytes, "byte argument over its cap");
            w.Bytes(v);
          } else PutVec3(w, v);
        },
        a);
  }
}

std::vector<RpcArg> GetArgs(Reader& r) {
  std::vector<RpcArg> args;
  uint8_t n = r.U8();
  // A failed Require marks the reader but does not leave the function; the Ok test in the loop is
  // what stops a refused count from being followed.
  r.Require(n <= kMaxArgs);
  for (uint8_t i = 0; i < n && r.Ok(); ++i) {
    switch (static_cast<ArgTag>(r.U8())) {
      case ArgTag::Int: args.emplace_back(r.I32()); break;
      case ArgTag::Float: args.emplace_back(r.F32()); break;
      case ArgTag::Bool: args.emplace_back(r.Bool()); break;
      case ArgTag::String: args.emplace_back(r.Str(kMaxArgString)); break;
      case ArgTag::Bytes: args.emplace_back(r.Bytes(kMaxArgBytes)); break;
      case ArgTag::Vec3: args.emplace_back(GetVec3(r)); break;
      // The length of an unknown kind of value cannot be told, so nothing after it could be read
      // either.
      default: r.Fail();
    }
  }
  return args;
}

void PutProps(Writer& w, const Properties& props) {
  RUMBLE_INVARIANT(props.size() <= kMaxProperties, "too many properties");
  w.U8(static_cast<uint8_t>(props.size()));
  for (const auto& [key, value] : props) {
    PutStr(w, key, kMaxPropertyKey);
    w.U8(static_cast<uint8_t>(value.index()));
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, int32_t>) w.I32(v);
          else if constexpr (std::is_same_v<T, float>) w.F32(v);
          else if constexpr (std::is_same_v<T, bool>) w.Bool(v);
          else PutStr(w, v, kMaxPropertyString);
        },
        value);
  }
}

// Reads key, tag and value for each entry; an empty or repeated key fails the message. On failure
// a partly filled result comes back, and DecodeOne drops it.
Properties GetProps(Reader& r) {
  Properties props;
  uint8_t n = r.U8();
  r.Require(n <= kMaxProperties);
  for (uint8_t i = 0; i < n && r.Ok(); ++i) {
    std::string key = r.Str(kMaxPropertyKey);
    r.Require(!key.empty());
    PropValue value;
    switch (static_cast<PropTag>(r.U8())) {
      case PropTag::Int: value = r.I32(); break;
      case PropTag::Float: value = r.F32(); break;
      case PropTag::Bool: value = r.Bool(); break;
      case PropTag::String: value = r.Str(kMaxPropertyString); break;
      default: r.Fail();
    }
    r.Require(props.emplace(std::move(key), std::move(value)).second);  // no duplicate keys
  }
  return props;
}

void PutTarget(Writer& w, const RpcTarget& t) {
  w.U8(static_cast<uint8_t>(t.kind));
  if (t.kind == TargetKind::Actor) w.I32(t.actor);
}

// The actor number is on the wire for TargetKind::Actor only, as PutTarget writes it. An actor of
// 0 or less and an unknown kind are refused.
RpcTarget GetTarget(Reader& r) {
  RpcTarget t;
  uint8_t kind = r.U8();
  switch (static_cast<TargetKind>(kind)) {
    case TargetKind::All:
    case TargetKind::Others:
    case TargetKind::AllBuffered: t.kind = static_cast<TargetKind>(kind); break;
    case TargetKind::Actor:
      t.kind = TargetKind::Actor;
      t.actor = r.I32();
      r.Require(t.actor > 0);
      break;
    default: r.Fail();
  }
  return t;
}

// ---- client messages -------------------------------------------------------------

void Put(Writer& w, const c2s::Hello& m) { w.U16(m.protocolVersion); PutStr(w, m.appVersion, kMaxAppVersion); }
void Get(Reader& r, c2s::Hello& m) {
  // Any version number decodes; none is compared here.
  m.protocolVersion = r.U16();
  m.appVersion = r.Str(kMaxAppVersion);
}

void Put(Writer& w, const c2s::SetNickName& m) { PutStr(w, m.nickName, kMaxNickName); }
void Get(Reader& r, c2s::SetNickName& m) { m.nickName = r.Str(kMaxNickName); }

void Put(Writer& w, const c2s::CreateRoom& m) {
  PutStr(w, m.name, kMaxRoomName);
  w.U8(m.maxPlayers);
  w.Bool(m.isVisible);
  w.Bool(m.isOpen);
}
void Get(Reader& r, c2s::CreateRoom& m) {
  m.name = r.Str(kMaxRoomName);       // 1..kMaxRoomName
  r.Require(!m.name.empty());
  m.maxPlayers = r.U8();              // 1..kMaxPlayersPerRoom
  r.Require(m.maxPlayers >= 1 && m.maxPlayers <= kMaxPlayersPerRoom);
  m.isVisible = r.Bool();
  m.isOpen = r.Bool();
}

void Put(Writer& w, const c2s::JoinRoom& m) { PutStr(w, m.name, kMaxRoomName); }
void Get(Reader& r, c2s::JoinRoom& m) {
  m.name = r.Str(kMaxRoomName);
  r.Require(!m.name.empty());
}

// The tag is the whole message, so a single byte after it makes DecodeOne refuse it.
void Put(Writer&, const c2s::LeaveRoom&) {}
void Get(Reader&, c2s::LeaveRoom&) {}

void Put(Writer& w, const c2s::SetProperties& m) { PutProps(w, m.values); }
void Get(Reader& r, c2s::SetProperties& m) {
  m.values = GetProps(r);             // 1..kMaxProperties keys
  r.Require(!m.values.empty());
}

void Put(Writer& w, const c2s::Rpc& m) {
  w.I32(m.viewId);
  PutStr(w, m.method, kMaxMethodName);
  PutTarget(w, m.target);
  PutArgs(w, m.args);
}
void Get(Reader& r, c2s::Rpc& m) {
  m.viewId = r.I32();                 // > 0
  // Scene view ids pass here, unlike in Instantiate, which wants an id above kMaxSceneViewId.
  r.Require(m.viewId > 0);
  m.method = r.Str(kMaxMethodName);   // 1..kMaxMethodName
  r.Require(!m.method.empty());
  m.target = GetTarget(r);
  m.args = GetArgs(r);                // 0..kMaxArgs
}

void Put(Writer& w, const c2s::Instantiate& m) {
  w.I32(m.viewId);
  PutStr(w, m.templatePath, kMaxTemplatePath);
  PutVec3(w, m.pos);
  PutVec3(w, m.rot);
  w.U8(m.group);
}
void Get(Reader& r, c2s::Instantiate& m) {
  m.viewId = r.I32();                 // > kMaxSceneViewId; the server checks the sender's block
  r.Require(m.viewId > kMaxSceneViewId);
  m.templatePath = r.Str(kMaxTemplatePath);
  r.Require(!m.templatePath.empty());
  m.pos = GetVec3(r);
  m.rot = GetVec3(r);
  m.group = r.U8();
}

void Put(Writer& w, const c2s::TransferOwnership& m) { w.I32(m.viewId); w.I32(m.actor); }
void Get(Reader& r, c2s::TransferOwnership& m) {
  m.viewId = r.I32();
  m.actor = r.I32();
  // Ids up to kMaxSceneViewId are refused here as in Instantiate and Destroy, so a request to
  // create, hand over or destroy a scene object does not decode, though Rpc and Sync may name one.
  r.Require(m.viewId > kMaxSceneViewId && m.actor > 0);
}

void Put(Writer& w, const c2s::Destroy& m) { w.I32(m.viewId); }
void Get(Reader& r, c2s::Destroy& m) {
  m.viewId = r.I32();
  r.Require(m.viewId > kMaxSceneViewId);
}

void Put(Writer& w, const c2s::Sync& m) {
  w.I32(m.viewId);
  RUMBLE_INVARIANT(m.data.size() <= kMaxSyncBytes, "sync payload over its cap");
  w.Bytes(m.data);
}
void Get(Reader& r, c2s::Sync& m) {
  m.viewId = r.I32();
  r.Require(m.viewId > 0);
  m.data = r.Bytes(kMaxSyncBytes);
}

void Put(Writer& w, const c2s::ClaimSeat& m) {
  RUMBLE_INVARIANT(m.ticket.size() <= kMaxTicketBytes, "ticket over its cap");
  w.Bytes(m.ticket);
}
void Get(Reader& r, c2s::ClaimSeat& m) {
  m.ticket = r.Bytes(kMaxTicketBytes);  // 1..kMaxTicketBytes
  r.Require(!m.ticket.empty());
}

void Put(Writer& w, const c2s::RewardToken& m) { PutStr(w, m.token, kMaxRewardToken); }
void Get(Reader& r, c2s::RewardToken& m) {
  m.token = r.Str(kMaxRewardToken);
  r.Require(!m.token.empty());
}

void Put(Writer& w, const c2s::Resume& m) {
  PutStr(w, m.room, kMaxRoomName);
  w.I32(m.actor);
  RUMBLE_INVARIANT(m.token.size() <= kMaxTicketBytes, "resume token over its cap");
  w.Bytes(m.token);
  if (m.received) w.U32(*m.received);  // last, so that an older Resume reads the same
}
void Get(Reader& r, c2s::Resume& m) {
  m.room = r.Str(kMaxRoomName);
  r.Require(!m.room.empty());
  m.actor = r.I32();
  r.Require(m.actor > 0);
  m.token = r.Bytes(kMaxTicketBytes);
  r.Require(!m.token.empty());
  // Bytes left at this point mean that received was sent; none leaves it unset. Whatever follows
  // the token is taken as this number, so a later field can only come after it.
  if (r.Ok() && !r.AtEnd()) m.received = r.U32();
}

void Put(Writer& w, const c2s::RemoveBuffered& m) {
  w.I32(m.viewId);
  PutStr(w, m.method, kMaxMethodName);
}
void Get(Reader& r, c2s::RemoveBuffered& m) {
  m.viewId = r.I32();                 // > 0
  r.Require(m.viewId > 0);
  m.method = r.Str(kMaxMethodName);   // 0..kMaxMethodName; empty: every method
}

// ---- server messages -------------------------------------------------------------

void PutMember(Writer& w, const MemberInfo& m) {
  w.I32(m.actor);
  PutStr(w, m.nickName, kMaxNickName);
  w.Bool(m.quiet);
}
// Serves both RoomEntered and MemberJoined, so a field added here and in PutMember changes both
// messages.
MemberInfo GetMember(Reader& r) {
  MemberInfo m;
  m.actor = r.I32();
  r.Require(m.actor > 0);
  m.nickName = r.Str(kMaxNickName);
  m.quiet = r.Bool();
  return m;
}

void Put(Writer& w, const s2c::Welcome& m) { w.U16(m.protocolVersion); }
void Get(Reader& r, s2c::Welcome& m) { m.protocolVersion = r.U16(); }

void Put(Writer& w, const s2c::RoomList& m) {
  RUMBLE_INVARIANT(m.rooms.size() <= kMaxListedRooms, "room list over its cap");
  w.U16(static_cast<uint16_t>(m.rooms.size()));
  for (const auto& e : m.rooms) {
    PutStr(w, e.name, kMaxRoomName);
    w.U8(e.memberCount);
    w.U8(e.maxPlayers);
  }
}
void Get(Reader& r, s2c::RoomList& m) {
  uint16_t n = r.U16();
  // Checked before an entry is read, which bounds how far the list can grow.
  r.Require(n <= kMaxListedRooms);
  for (uint16_t i = 0; i < n && r.Ok(); ++i) {
    RoomListEntry e;
    e.name = r.Str(kMaxRoomName);
    e.memberCount = r.U8();
    e.maxPlayers = r.U8();
    m.rooms.push_back(std::move(e));
  }
}

void Put(Writer& w, const s2c::RoomEntered& m) {
  w.Bool(m.created);
  PutStr(w, m.name, kMaxRoomName);
  w.U8(m.maxPlayers);
  w.Bool(m.isVisible);
  w.Bool(m.isOpen);
  w.I32(m.localActor);
  w.I32(m.masterActor);
  RUMBLE_INVARIANT(m.members.size() <= static_cast<size_t>(kMaxPlayersPerRoom), "more members than a room holds");
  w.U8(static_cast<uint8_t>(m.members.size()));
  for (const auto& mem : m.members) PutMember(w, mem);
  PutProps(w, m.properties);
  w.F32(m.roomTime);
  w.F32(m.resumeSeconds);
  RUMBLE_INVARIANT(m.resumeToken.size() <= kMaxTicketBytes, "resume token over its cap");
  w.Bytes(m.resumeToken);
  w.Bool(m.resumed);
  RUMBLE_INVARIANT(m.liveObjects.size() <= kMaxObjects, "more objects than a room holds");
  w.U16(static_cast<uint16_t>(m.liveObjects.size()));
  for (int32_t id : m.liveObjects) w.I32(id);
}
void Get(Reader& r, s2c::RoomEntered& m) {
  m.created = r.Bool();
  m.name = r.Str(kMaxRoomName);
  m.maxPlayers = r.U8();
  m.isVisible = r.Bool();
  m.isOpen = r.Bool();
  m.localActor = r.I32();
  m.masterActor = r.I32();
  uint8_t n = r.U8();
  // A list of 0 members is refused. The lists here vary in length, so one field read out of turn
  // would shift all that follow.
  r.Require(n >= 1 && n <= kMaxPlayersPerRoom);
  for (uint8_t i = 0; i < n && r.Ok(); ++i) m.members.push_back(GetMember(r));
  m.properties = GetProps(r);
  m.roomTime = r.F32();
  m.resumeSeconds = r.F32();
  m.resumeToken = r.Bytes(kMaxTicketBytes);
  m.resumed = r.Bool();
  const uint16_t objects = r.U16();
  r.Require(objects <= kMaxObjects);
  for (uint16_t i = 0; i < objects && r.Ok(); ++i) m.liveObjects.push_back(r.I32());
}

void Put(Writer& w, const s2c::JoinFailed& m) { w.U16(m.code); PutStr(w, m.message, kMaxErrorMessage); }
void Get(Reader& r, s2c::JoinFailed& m) { m.code = r.U16(); m.message = r.Str(kMaxErrorMessage); }

void Put(Writer& w, const s2c::MemberJoined& m) { PutMember(w, m.member); }
void Get(Reader& r, s2c::MemberJoined& m) { m.member = GetMember(r); }

void Put(Writer& w, const s2c::MemberLeft& m) { w.I32(m.actor); w.I32(m.newMaster); }
void Get(Reader& r, s2c::MemberLeft& m) {
  m.actor = r.I32();
  m.newMaster = r.I32();              // 0: the master stays
  // With actor 3 leaving, newMaster 0 or 5 passes; 3 is refused, since the one who left cannot be
  // master, and so is a negative number.
  r.Require(m.newMaster >= 0 && m.newMaster != m.actor);
}

void Put(Writer& w, const s2c::MasterChanged& m) { w.I32(m.actor); }
void Get(Reader& r, s2c::MasterChanged& m) { m.actor = r.I32(); }

void Put(Writer& w, const s2c::NickNameChanged& m) { w.I32(m.actor); PutStr(w, m.nickName, kMaxNickName); }
void Get(Reader& r, s2c::NickNameChanged& m) { m.actor = r.I32(); m.nickName = r.Str(kMaxNickName); }

void Put(Writer& w, const s2c::PropertiesChanged& m) { w.I32(m.sender); PutProps(w, m.values); }
void Get(Reader& r, s2c::PropertiesChanged& m) { m.sender = r.I32(); m.values = GetProps(r); }

void Put(Writer& w, const s2c::Rpc& m) {
  // The sender goes out where the client's Rpc carries its target.
  w.I32(m.sender);
  w.I32(m.viewId);
  PutStr(w, m.method, kMaxMethodName);
  PutArgs(w, m.args);
}
void Get(Reader& r, s2c::Rpc& m) {
  m.sender = r.I32();
  m.viewId = r.I32();
  m.method = r.Str(kMaxMethodName);
  m.args = GetArgs(r);
}

void Put(Writer& w, const s2c::ObjectCreated& m) {
  w.I32(m.viewId);
  PutStr(w, m.templatePath, kMaxTemplatePath);
  PutVec3(w, m.pos);
  PutVec3(w, m.rot);
  w.U8(m.group);
  w.I32(m.owner);
  w.I32(m.creator);
}
void Get(Reader& r, s2c::ObjectCreated& m) {
  m.viewId = r.I32();
  m.templatePath = r.Str(kMaxTemplatePath);
  m.pos = GetVec3(r);
  m.rot = GetVec3(r);
  m.group = r.U8();
  m.owner = r.I32();
  m.creator = r.I32();
}

void Put(Writer& w, const s2c::OwnershipChanged& m) { w.I32(m.viewId); w.I32(m.owner); }
void Get(Reader& r, s2c::OwnershipChanged& m) { m.viewId = r.I32(); m.owner = r.I32(); }

void Put(Writer& w, const s2c::ObjectDestroyed& m) { w.I32(m.viewId); }
void Get(Reader& r, s2c::ObjectDestroyed& m) { m.viewId = r.I32(); }

void Put(Writer& w, const s2c::Sync& m) {
  w.I32(m.sender);
  w.I32(m.viewId);
  RUMBLE_INVARIANT(m.data.size() <= kMaxSyncBytes, "sync payload over its cap");
  w.Bytes(m.data);
}
void Get(Reader& r, s2c::Sync& m) { m.sender = r.I32(); m.viewId = r.I32(); m.data = r.Bytes(kMaxSyncBytes); }

void Put(Writer& w, const s2c::Error& m) { w.U16(m.code); PutStr(w, m.message, kMaxErrorMessage); }
void Get(Reader& r, s2c::Error& m) { m.code = r.U16(); m.message = r.Str(kMaxErrorMessage); }

void Put(Writer&, const s2c::LeftRoom&) {}
void Get(Reader&, s2c::LeftRoom&) {}

void Put(Writer& w, const s2c::Redirect& m) {
  PutStr(w, m.host, kMaxHostName);
  w.U16(m.port);
  RUMBLE_INVARIANT(m.ticket.size() <= kMaxTicketBytes, "ticket over its cap");
  w.Bytes(m.ticket);
}
void Get(Reader& r, s2c::Redirect& m) {
  m.host = r.Str(kMaxHostName);       // 1..kMaxHostName
  r.Require(!m.host.empty());
  m.port = r.U16();                   // > 0
  r.Require(m.port != 0);
  m.ticket = r.Bytes(kMaxTicketBytes);
  r.Require(!m.ticket.empty());
}

void Put(Writer& w, const s2c::MemberQuiet& m) { w.I32(m.actor); }
void Get(Reader& r, s2c::MemberQuiet& m) { m.actor = r.I32(); }

void Put(Writer& w, const s2c::MemberBack& m) { w.I32(m.actor); }
void Get(Reader& r, s2c::MemberBack& m) { m.actor = r.I32(); }

// ---- dispatch by tag -------------------------------------------------------------

template <typename Variant, size_t I = 0>
bool DecodeByIndex(size_t index, Reader& r, Variant& out) {
  if constexpr (I < std::variant_size_v<Variant>) {
    if (index == I) {
      std::variant_alternative_t<I, Variant> m;
      Get(r, m);
      out = std::move(m);
      return true;
    }
    return DecodeByIndex<Variant, I + 1>(index, r, out);
  } else {
    return false;
  }
}

template <typename Variant>
std::optional<Variant> DecodeOne(std::span<const uint8_t> bytes, uint8_t tagBase) {
  Reader r(bytes);
  uint8_t tag = r.U8();
  // A tag below the base would wrap round in the subtraction below. Server tag 66 gives index 2,
  // the third alternative; client tag 3 gives index 2 in the client's variant.
  if (!r.Ok() || tag < tagBase) return std::nullopt;
  Variant out;
  if (!DecodeByIndex(tag - tagBase, r, out)) return std::nullopt;
  if (!r.AtEnd()) return std::nullopt;  // a failed read, or bytes left over
  return out;
}

template <typename Variant>
std::optional<std::vector<Variant>> DecodePacket(std::span<const uint8_t> packet, uint8_t tagBase) {
  // One bad message refuses the packet, so a caller gets all of its messages in order or none.
  std::vector<Variant> out;
  if (packet.empty()) return std::nullopt;
  if (packet[0] != kBatchTag) {
    auto one = DecodeOne<Variant>(packet, tagBase);
    if (!one) return std::nullopt;
    out.push_back(std::move(*one));
    return out;
  }
  Reader r(packet);
  // Steps over the batch tag, already tested above.
  r.U8();
  uint16_t count = r.U16();           // 1..kMaxBatchMessages, no nested batches
  r.Require(count >= 1 && count <= kMaxBatchMessages);
  for (uint16_t i = 0; i < count && r.Ok(); ++i) {
    uint16_t len = r.U16();
    // A length that runs past the packet's end fails the reader, and the next line tests that, and
    // for emptiness, before it looks at the first byte.
    auto bytes = r.Raw(len);
    if (!r.Ok() || bytes.empty() || bytes[0] == kBatchTag) return std::nullopt;
    auto one = DecodeOne<Variant>(bytes, tagBase);
    if (!one) return std::nullopt;
    out.push_back(std::move(*one));
  }
  // Bytes after the last counted message refuse the packet too.
  if (!r.AtEnd()) return std::nullopt;
  return out;
}

}  // namespace

void Encode(const ClientMessage& msg, std::vector<uint8_t>& out) {
  // The writer appends, as BatchBuilder::Add relies on, so out keeps what it held; clear it first
  // when the message is to stand alone. If a Put throws, the bytes written so far remain in out.
  Writer w(out);
  w.U8(static_cast<uint8_t>(kClientTagBase + msg.index()));
  std::visit([&](const auto& m) { Put(w, m); }, msg);
}

void Encode(const ServerMessage& msg, std::vector<uint8_t>& out) {
  Writer w(out);
  w.U8(static_cast<uint8_t>(kServerTagBase + msg.index()));
  std::visit([&](const auto& m) { Put(w, m); }, msg);
}

std::optional<std::vector<ClientMessage>> DecodeClientPacket(std::span<const uint8_t> packet) {
  // Tested before any parsing, so an oversized packet costs no decoding work.
  if (packet.size() > kMaxClientPacketBytes) return std::nullopt;
  return DecodePacket<ClientMessage>(packet, kClientTagBase);
}

std::optional<std::vector<ServerMessage>> DecodeServerPacket(std::span<const uint8_t> packet) {
  if (packet.size() > kMaxServerPacketBytes) return std::nullopt;
  return DecodePacket<ServerMessage>(packet, kServerTagBase);
}

BatchBuilder::BatchBuilder() { Clear(); }

bool BatchBuilder::Fits(size_t messageBytes, size_t maxBytes) const {
  if (count_ >= kMaxBatchMessages) return false;
  // The 2 is the length written before each message. In an empty batch a 10-byte message counts as
  // 3 + 2 + 10 = 15 bytes, although a lone message is sent without the first 5.
  return buf_.size() + 2 + messageBytes <= maxBytes;
}

void BatchBuilder::Add(std::span<const uint8_t> message) {
  // The size has to fit the two length bytes. The packet's byte limit is not tested here, so ask
  // Fits first.
  RUMBLE_INVARIANT(message.size() <= 0xFFFF && count_ < kMaxBatchMessages, "batch over its caps");
  Writer w(buf_);
  w.U16(static_cast<uint16_t>(message.size()));
  w.Raw(message);
  ++count_;
  // The count is patched in low byte first, the order in which DecodePacket has to read it: 258
  // would be stored as 2, 1. Doing so on each Add keeps the header ready for Packet at any time.
  buf_[1] = static_cast<uint8_t>(count_);
  buf_[2] = static_cast<uint8_t>(count_ >> 8);
}

std::span<const uint8_t> BatchBuilder::Packet() const {
  // The span points into the builder's buffer, so use it before the next Add or Clear. With no
  // message added it is the bare header with count 0, which DecodePacket refuses.
  std::span<const uint8_t> all(buf_);
  // Leaves out the 3 header bytes and the 2 length bytes, so the packet begins with the message's
  // own tag.
  if (count_ == 1) return all.subspan(kBatchHeader + 2);  // a lone message goes bare
  return all;
}

void BatchBuilder::Clear() {
  buf_.clear();
  // The tag and a zero count go back at once, because Add writes to buf_[1] and buf_[2] and needs
  // them to be there.
  buf_.push_back(kBatchTag);
  buf_.push_back(0);
  buf_.push_back(0);
  count_ = 0;
}

}  // namespace rumble::protocol
