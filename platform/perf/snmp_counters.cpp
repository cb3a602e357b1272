/*
 * Asks an SNMP agent for the CPU load or the memory use of its machine and turns the answers into
 * a percentage. Each public call opens one Session, sends its requests through Ask one after
 * another and closes the session on return. Ask hides the library's callbacks: it sends, waits in
 * short slices and hands back plain Values once OnAnswer has run; Walk reads a table column by
 * repeating Ask. Threads share the net-snmp library, so the session handle is used under
 * LibraryMutex, which is not held during the waits.
 */
#include "platform/perf/snmp_counters.h"

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/large_fd_set.h>
// clang-format on
#include <poll.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/net/address.h"
#include "platform/net/wait.h"
#include "platform/perf/local_counters.h"
#include "platform/snmp/snmp_library.h"

namespace perf {
namespace {

using Oid = std::vector<unsigned long>;

// UCD-SNMP-MIB systemStats: the raw CPU counters (Counter32 ticks), in the order of RawCpu.
constexpr const char* kRawCpuOids[] = {
    "1.3.6.1.4.1.2021.11.50.0",  // ssCpuRawUser
    "1.3.6.1.4.1.2021.11.51.0",  // ssCpuRawNice
    "1.3.6.1.4.1.2021.11.52.0",  // ssCpuRawSystem
    "1.3.6.1.4.1.2021.11.53.0",  // ssCpuRawIdle
    "1.3.6.1.4.1.2021.11.54.0",  // ssCpuRawWait
    "1.3.6.1.4.1.2021.11.64.0",  // ssCpuRawSteal
};
// These index kRawCpuOids and the answer to it alike, so a new counter needs the same place in
// both lists, ahead of kRawCpuCount, which gives the array its size.
enum RawCpu { kUser, kNice, kSystem, kIdle, kWait, kSteal, kRawCpuCount };
using RawCpuCounters = std::array<uint32_t, kRawCpuCount>;

// HOST-RESOURCES-MIB.
constexpr char kHrProcessorLoad[] = "1.3.6.1.2.1.25.3.3.1.2";
constexpr char kHrStorageType[] = "1.3.6.1.2.1.25.2.3.1.2";
constexpr char kHrStorageSize[] = "1.3.6.1.2.1.25.2.3.1.5";
constexpr char kHrStorageUsed[] = "1.3.6.1.2.1.25.2.3.1.6";
// This and the next are not columns but values of the type column, compared with Value::object_id.
constexpr char kHrStorageVirtualMemory[] = "1.3.6.1.2.1.25.2.1.3";
constexpr char kHrStorageRam[] = "1.3.6.1.2.1.25.2.1.2";

// A table walk reads at most this many rows: more is an agent that does not end it.
constexpr size_t kMaxRows = 4096;
// A column of 100 rows takes at least four requests, 32 + 32 + 32 + 4 rows; the last answer runs
// on past the column, which is how Walk sees the end.
constexpr long kRowsPerRequest = 32;
// How often a wait for an answer lets the library resend or give up a request.
constexpr std::chrono::milliseconds kTimerSlice{100};

bool Fail(std::string* error, std::string text) {
  *error = std::move(text);
  return false;
}

struct PduFree {
  void operator()(netsnmp_pdu* pdu) const { snmp_free_pdu(pdu); }
};
using Pdu = std::unique_ptr<netsnmp_pdu, PduFree>;

// One variable of an answer.
struct Value {
  Oid name;
  std::optional<uint64_t> number;  // integers that are not negative, counters, gauges
  Oid object_id;                   // an object identifier value
  bool missing = false;            // noSuchObject, noSuchInstance, endOfMibView
};

// Copies everything out, because v belongs to an answer that the session frees at its next
// request.
Value ValueOf(const netsnmp_variable_list* v) {
  Value value;
  value.name.assign(v->name, v->name + v->name_length);
  switch (v->type) {
    case ASN_INTEGER:
      // A negative number stays unset: cast to unsigned, -1 would become an enormous load or size.
      if (*v->val.integer >= 0) value.number = static_cast<uint64_t>(*v->val.integer);
      break;
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
      // The value is kept in a long, which has 64 bits on 64-bit Linux, while these types have 32.
      // The mask drops whatever sign extension put above them.
      value.number = static_cast<uint64_t>(*v->val.integer) & 0xFFFFFFFFu;
      break;
    case ASN_COUNTER64:
      value.number = (static_cast<uint64_t>(v->val.counter64->high) << 32) |
                     (v->val.counter64->low & 0xFFFFFFFFu);
      break;
    case ASN_OBJECT_ID:
      value.object_id.assign(v->val.objid, v->val.objid + v->val_len / sizeof(oid));
      break;
    case SNMP_NOSUCHOBJECT:
    case SNMP_NOSUCHINSTANCE:
    case SNMP_ENDOFMIBVIEW:
      value.missing = true;
      break;
    default:
      break;
  }
  return value;
}

// The library function returns 0 for a match, as comparisons do. A name equal to root counts as
// inside.
bool InSubtree(const Oid& root, const Oid& name) {
  return netsnmp_oid_is_subtree(root.data(), root.size(), name.data(), name.size()) == 0;
}

// One SNMPv2c session with one agent, one request at a time.
class Session {
 public:
  static std::unique_ptr<Session> Open(const SnmpAgent& agent, std::string* error) {
    std::optional<in_addr> address = net::ResolveHost(agent.host);
    if (!address) {
      Fail(error, "unknown host \"" + agent.host + "\"");
      return nullptr;
    }
    std::string peer = "udp:" + net::FormatAddress(*address) + ":" + std::to_string(agent.port);
    void* handle =
        qxsnmp::OpenV2cSession(peer, agent.community, kSnmpRequestTimeout, kSnmpRetries, error);
    if (handle == nullptr) return nullptr;
    return std::unique_ptr<Session>(new Session(handle, agent.host));
  }

  ~Session() {
    std::lock_guard<std::mutex> lock(qxsnmp::LibraryMutex());
    snmp_sess_close(handle_);
  }

  // Sends a request of `type` (get or get-bulk) for `names` and gives the variables of
  // the answer.
  bool Ask(int type, const std::vector<Oid>& names, const qxsync::Event* stop,
           std::vector<Value>* values, std::string* error) {
    // Clears what the last request left: a done_ still true would end the wait below before this
    // request is answered.
    values->clear();
    done_ = false;
    answer_.reset();
    int socket = -1;
    {
      // Held for building and sending only; keeping it through the wait would stall every other
      // session for as long as this agent takes.
      std::lock_guard<std::mutex> lock(qxsnmp::LibraryMutex());
      netsnmp_pdu* pdu = snmp_pdu_create(type);
      if (type == SNMP_MSG_GETBULK) {
        pdu->non_repeaters = 0;
        pdu->max_repetitions = kRowsPerRequest;
      }
      for (const Oid& name : names) snmp_add_null_var(pdu, name.data(), name.size());
      // 0 means the library did not take the PDU over, so it is freed here. After a successful
      // send it belongs to the library.
      if (snmp_sess_async_send(handle_, pdu, &Session::OnAnswer, this) == 0) {
        snmp_free_pdu(pdu);
        return Fail(error, "cannot ask " + host_ + ": " + qxsnmp::SessionError(handle_));
      }
      socket = snmp_sess_transport(handle_)->sock;
    }
    while (!done_) {
      // Waits are cut into slices of 100 ms because the library has no thread of its own: its
      // time-outs run when snmp_sess_timeout is called below. With 1000 ms for each try and one
      // retry, a silent agent is given up after about two seconds.
      net::WaitResult waited =
          net::WaitForSocket(socket, POLLIN, net::Clock::now() + kTimerSlice, stop);
      if (waited == net::WaitResult::kStopped) return Fail(error, "stopped");
      if (waited == net::WaitResult::kFailed) {
        return Fail(error, std::string("cannot wait for ") + host_ + ": " + std::strerror(errno));
      }
      std::lock_guard<std::mutex> lock(qxsnmp::LibraryMutex());
      if (waited == net::WaitResult::kReady) {
        // A plain fd_set has room only for descriptors below FD_SETSIZE; this one is sized by the
        // socket number. It may own memory, hence the cleanup.
        netsnmp_large_fd_set set;
        netsnmp_large_fd_set_init(&set, socket + 1);
        NETSNMP_LARGE_FD_SET(socket, &set);
        snmp_sess_read2(handle_, &set);
        netsnmp_large_fd_set_cleanup(&set);
      }
      // Resends, or gives the request up, once its time has come: also while datagrams
      // that answer nothing keep the socket busy.
      if (!done_) snmp_sess_timeout(handle_);
    }
    // done_ without an answer means that OnAnswer was called for a request given up.
    if (!answer_) return Fail(error, "the SNMP agent of " + host_ + " does not answer");
    // Here the agent refused the request as a whole. In SNMPv2c a single missing object is not an
    // error of this kind: it comes as a marked variable and sets Value::missing.
    if (answer_->errstat != SNMP_ERR_NOERROR) {
      return Fail(error, "the SNMP agent of " + host_ + " answered \"" +
                             snmp_errstring(static_cast<int>(answer_->errstat)) + "\"");
    }
    for (const netsnmp_variable_list* v = answer_->variables; v != nullptr; v = v->next_variable) {
      values->push_back(ValueOf(v));
    }
    return true;
  }

 private:
  Session(void* handle, std::string host) : handle_(handle), host_(std::move(host)) {}

  // Called by the library, within Ask, with the answer or when the request is given up.
  static int OnAnswer(int operation, netsnmp_session*, int, netsnmp_pdu* pdu, void* magic) {
    // Runs on the thread that is in Ask, with LibraryMutex already held, so it must not lock it
    // again. The library frees pdu after the callback, hence the clone. Returning 1 tells it that
    // the request is dealt with.
    auto* self = static_cast<Session*>(magic);
    self->done_ = true;
    if (operation == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE) self->answer_.reset(snmp_clone_pdu(pdu));
    return 1;
  }

  void* handle_;
  std::string host_;
  bool done_ = false;
  Pdu answer_;
};

std::vector<Oid> Oids(std::initializer_list<const char*> texts) {
  std::vector<Oid> oids;
  for (const char* text : texts) oids.push_back(qxsnmp::ParseOid(text));
  return oids;
}

// The rows of the table column `column`, in the agent's order.
bool Walk(Session& session, const char* column, const qxsync::Event* stop, std::vector<Value>* rows,
          std::string* error) {
  const Oid root = qxsnmp::ParseOid(column);
  Oid next = root;
  std::vector<Value> got;
  for (;;) {
    if (!session.Ask(SNMP_MSG_GETBULK, {next}, stop, &got, error)) return false;
    if (got.empty()) return true;
    for (Value& value : got) {
      // GETBULK runs on into whatever the agent holds after the column, so a name outside root is
      // the normal end. With rows 2.1, 2.3 and 2.36 followed by 5.1, three rows are kept and the
      // walk stops at 5.1.
      if (value.missing || !InSubtree(root, value.name)) return true;
      // Names must rise strictly: an agent that repeats a row would otherwise be asked for the
      // same rows again and again.
      if (snmp_oid_compare(value.name.data(), value.name.size(), next.data(), next.size()) <= 0) {
        return Fail(error, std::string("the SNMP agent's table ") + column + " does not advance");
      }
      next = value.name;
      rows->push_back(std::move(value));
      if (rows->size() > kMaxRows) {
        return Fail(error, std::string("the SNMP agent's table ") + column + " does not end");
      }
    }
  }
}

// The raw CPU counters; nullopt when the agent has no user, system or idle counter.
bool ReadRawCpu(Session& session, const qxsync::Event* stop,
                std::optional<RawCpuCounters>* counters, std::string* error) {
  std::vector<Oid> names;
  for (const char* text : kRawCpuOids) names.push_back(qxsnmp::ParseOid(text));
  std::vector<Value> values;
  if (!session.Ask(SNMP_MSG_GET, names, stop, &values, error)) return false;
  counters->reset();
  // Values are matched to names by position, so an answer of another length is of no use, and the
  // indexes below rely on the length. Returning true with no counters sends the caller on to the
  // processor loads; false is for a failed request.
  if (values.size() != names.size()) return true;
  for (int needed : {kUser, kSystem, kIdle}) {
    if (!values[needed].number) return true;
  }
  RawCpuCounters raw{};
  // nice, wait and steal may be missing. As 0 in both readings they add nothing to the difference.
  for (int i = 0; i < kRawCpuCount; ++i)
    raw[i] = static_cast<uint32_t>(values[i].number.value_or(0));
  *counters = raw;
  return true;
}

// The busy share of the ticks between two readings of 32-bit counters that may wrap.
std::optional<int> RawCpuPercent(const RawCpuCounters& before, const RawCpuCounters& after) {
  // Unsigned subtraction works modulo 2^32, so one wrap between the readings does no harm: from
  // 4294967000 to 300 is 296 + 300 = 596 ticks. Widening to 64 bits keeps the sums from wrapping
  // in turn.
  auto passed = [&](int i) -> uint64_t { return static_cast<uint32_t>(after[i] - before[i]); };
  return BusyPercent({passed(kUser) + passed(kNice) + passed(kSystem) + passed(kSteal),
                      passed(kIdle) + passed(kWait)});
}

}  // namespace

bool SampleRemoteCpu(const SnmpAgent& agent, std::chrono::milliseconds interval,
                     const qxsync::Event* stop, int* percent, std::string* error) {
  std::unique_ptr<Session> session = Session::Open(agent, error);
  if (!session) return false;
  std::optional<RawCpuCounters> before, after;
  if (!ReadRawCpu(*session, stop, &before, error)) return false;
  if (before) {
    if (!Pause(interval, stop)) return Fail(error, "stopped");
    if (!ReadRawCpu(*session, stop, &after, error)) return false;
    if (after) {
      // Empty when no tick passed between the readings; control then falls through to the
      // processor loads, asked over the same session.
      if (std::optional<int> busy = RawCpuPercent(*before, *after)) {
        *percent = *busy;
        return true;
      }
    }
  }
  std::vector<Value> loads;
  if (!Walk(*session, kHrProcessorLoad, stop, &loads, error)) return false;
  uint64_t sum = 0;
  size_t count = 0;
  for (const Value& load : loads) {
    // A row without a number is left out of the mean, not counted as 0.
    if (!load.number) continue;
    sum += *load.number;
    ++count;
  }
  if (count == 0) {
    return Fail(error, "the SNMP agent of " + agent.host + " tells no CPU load");
  }
  *percent = static_cast<int>(sum / count);
  return true;
}

bool ReadRemoteMemory(const SnmpAgent& agent, const qxsync::Event* stop, int* percent,
                      std::string* error) {
  std::unique_ptr<Session> session = Session::Open(agent, error);
  if (!session) return false;
  std::vector<Value> types;
  if (!Walk(*session, kHrStorageType, stop, &types, error)) return false;
  const Oid column = qxsnmp::ParseOid(kHrStorageType);
  std::optional<unsigned long> row;
  // The outer loop goes over the types, so virtual memory wins over RAM wherever the two stand in
  // the table.
  for (const char* wanted : {kHrStorageVirtualMemory, kHrStorageRam}) {
    const Oid type = qxsnmp::ParseOid(wanted);
    for (const Value& value : types) {
      if (value.object_id == type && value.name.size() == column.size() + 1) {
        row = value.name.back();
        break;
      }
    }
    if (row) break;
  }
  if (!row) return Fail(error, "the SNMP agent of " + agent.host + " tells no memory size");
  std::vector<Oid> names = Oids({kHrStorageSize, kHrStorageUsed});
  // Column and row number make the name of one cell: row 3 gives the size at
  // 1.3.6.1.2.1.25.2.3.1.5.3.
  for (Oid& name : names) name.push_back(*row);
  std::vector<Value> values;
  if (!session->Ask(SNMP_MSG_GET, names, stop, &values, error)) return false;
  // The values come in the order asked, size and then used. Both count the row's own allocation
  // units, so the ratio needs no conversion: 500 of 2000 is 25. A size of 0 is refused because it
  // is the divisor.
  if (values.size() != 2 || !values[0].number || !values[1].number || *values[0].number == 0) {
    return Fail(error, "the SNMP agent of " + agent.host + " tells no memory size");
  }
  *percent = static_cast<int>(*values[1].number * 100 / *values[0].number);
  return true;
}

}  // namespace perf
