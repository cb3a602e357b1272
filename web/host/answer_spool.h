// A page's answer past its first piece, written to a file as the page writes it and sent from
// there as its client reads (a BodySource), so that what the host holds of an answer in
// memory is one piece, whatever its size. The file has no name (it goes with its last
// descriptor), in `folder`; its bytes are counted in the byte budget's spool for the page's
// client. An answer that would pass the client's share of the spool, or that cannot be
// written (the disk full), is refused: Append throws, and refused() says so from then on.
// Used on the page's worker; the body it gives is the connection layer's.
#ifndef QX_WEB_HOST_ANSWER_SPOOL_H_
#define QX_WEB_HOST_ANSWER_SPOOL_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/web/page_host.h"
#include "web/host/body_source.h"
#include "web/host/byte_budget.h"

namespace webhost {

class AnswerSpool : public web::BodySpill {
 public:
  AnswerSpool(ByteBudget& budget, std::string key, std::string folder);
  ~AnswerSpool() override;
  AnswerSpool(const AnswerSpool&) = delete;
  AnswerSpool& operator=(const AnswerSpool&) = delete;

  // Throws std::runtime_error, saying why, when the bytes are refused.
  void Append(std::string_view bytes) override;
  void Clear() override;

  // Whether the answer was refused (no more bytes are taken), and why.
  bool refused() const { return !refusal_.empty(); }
  const std::string& refusal() const { return refusal_; }
  // The bytes taken.
  uint64_t size() const { return size_; }
  // The answer's body, what was taken (an empty body when nothing was), holding its spool
  // until it goes; the spool is empty afterwards. Throws std::runtime_error when the answer
  // was refused or its file cannot be read back.
  std::unique_ptr<BodySource> TakeBody();

 private:
  // Refuses from now on, dropping what was taken; throws `why`.
  [[noreturn]] void Refuse(const std::string& why);

  ByteBudget& budget_;
  const std::string key_;
  const std::string folder_;
  int fd_ = -1;
  uint64_t size_ = 0;
  ByteBudget::Held spooled_;
  std::string refusal_;
};

}  // namespace webhost

#endif  // QX_WEB_HOST_ANSWER_SPOOL_H_
