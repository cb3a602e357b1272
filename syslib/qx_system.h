// QXSystem, the one class of the QXLib server: the host services of qx::IQXSystem. An
// object is used on the thread that made it (its cipher and encoder are its own).
#ifndef QX_SYSLIB_QX_SYSTEM_H_
#define QX_SYSLIB_QX_SYSTEM_H_

#include <cstdint>
#include <optional>
#include <string>

#include "common/qx_system.h"
#include "platform/com/unknown.h"
#include "syslib/blowfish_cipher.h"
#include "syslib/rsa_encoder.h"

namespace qxlib {

// The setting that ReturnAString answers, and its default.
inline constexpr char kReturnTextSetting[] = "ReturnText";
inline constexpr char kDefaultReturnText[] = "WOLBEK";

class QXSystem : public com::Object<QXSystem, qx::IQXSystem> {
 public:
  // Reads the encoder key from the settings; a refused key is logged, and the encoder
  // then fails each call with that reason.
  QXSystem();

  com::HRESULT URLToIP(const std::string& url, std::string* ip) override;
  com::HRESULT QXENCRYPTRsa(const std::string& text, int32_t insert_space,
                            std::string* result) override;
  com::HRESULT CheckEmail(const std::string& email, int32_t* result) override;
  com::HRESULT ENCRYPTBf(const std::string& key, int32_t* l1, int32_t* l2,
                         int32_t* result) override;
  com::HRESULT DECRYPTBf(const std::string& key, int32_t* l1, int32_t* l2,
                         int32_t* result) override;
  com::HRESULT EnumODBCDsn(std::optional<std::string>* dsn) override;
  com::HRESULT IsWinNT(int32_t* result) override;
  com::HRESULT GetSelfIP(std::string* ip) override;
  com::HRESULT EnumNTService(const std::string& server, int32_t active_only,
                             std::string* services) override;
  com::HRESULT GetCurTime(std::string* time) override;
  com::HRESULT ENCRYPTBfStr(const std::string& key, std::string* l1, std::string* l2,
                            int32_t* result) override;
  com::HRESULT DECRYPTBfStr(const std::string& key, std::string* l1, std::string* l2,
                            int32_t* result) override;
  com::HRESULT ReturnAString(std::string* text, int32_t* result) override;
  com::HRESULT HashPassword(const std::string& password, std::string* stored) override;
  com::HRESULT VerifyPassword(const std::string& password, const std::string& stored,
                              int32_t* result) override;

 private:
  // The block methods on halves given as numbers or as decimal texts.
  com::HRESULT NumberBlock(const std::string& key, bool encipher, int32_t* l1, int32_t* l2,
                           int32_t* result);
  com::HRESULT TextBlock(const std::string& key, bool encipher, std::string* l1, std::string* l2,
                         int32_t* result);
  // Builds the schedule of `key` and enciphers or deciphers the block.
  void Blowfish(const std::string& key, bool encipher, uint32_t* left, uint32_t* right);

  RsaEncoder encoder_;
  BlowfishCipher cipher_;
};

}  // namespace qxlib

#endif  // QX_SYSLIB_QX_SYSTEM_H_
