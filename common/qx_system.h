// IQXSystem: the host services of the system utility server QXLib (class QXSystem,
// ProgID "QXLib.QXSystem"): address look-ups, e-mail address check, ODBC data-source
// and service lists, time text, the password encoder and hash, the block cipher.
// Every method gives its outcome in its last parameter and answers S_OK, except that
// QXENCRYPTRsa (with a refused encoder key) and HashPassword (for a password that cannot
// be hashed) answer E_FAIL with error information. An object is used on the thread that
// created it; objects on different threads do not interfere.
#ifndef QX_COMMON_QX_SYSTEM_H_
#define QX_COMMON_QX_SYSTEM_H_

#include <cstdint>
#include <optional>
#include <string>

#include "platform/com/unknown.h"

namespace qx {

inline constexpr com::CLSID kClsidQXSystem = com::MakeGuid("{A56C1FBD-4A74-462F-90F2-7B095382FE2A}");
inline constexpr com::Guid kLibidQXLib = com::MakeGuid("{436E5881-9A93-43D4-93FA-0AFF5F8D8B41}");
inline constexpr char kProgIdQXSystem[] = "QXLib.QXSystem";

// The setting that holds the Administrator account's password as shipped, and its default.
// The shipped database stores its hash (HashPassword); the console tells when the
// account still has it.
inline constexpr char kSettingDefaultAdminPassword[] = "DefaultAdminPassword";
inline constexpr char kDefaultAdminPassword[] = "admin";

class IQXSystem : public com::IUnknown {
 public:
  static constexpr com::IID kIid = com::MakeGuid("{A30699D7-72AF-41D6-BC1F-3D8FDD114163}");

  virtual com::HRESULT URLToIP(const std::string& url, std::string* ip) = 0;
  virtual com::HRESULT QXENCRYPTRsa(const std::string& text, int32_t insert_space,
                                    std::string* result) = 0;
  virtual com::HRESULT CheckEmail(const std::string& email, int32_t* result) = 0;
  virtual com::HRESULT ENCRYPTBf(const std::string& key, int32_t* l1, int32_t* l2, int32_t* result) = 0;
  virtual com::HRESULT DECRYPTBf(const std::string& key, int32_t* l1, int32_t* l2, int32_t* result) = 0;
  // No text at all (nullopt) when ODBC gives no environment.
  virtual com::HRESULT EnumODBCDsn(std::optional<std::string>* dsn) = 0;
  virtual com::HRESULT IsWinNT(int32_t* result) = 0;
  virtual com::HRESULT GetSelfIP(std::string* ip) = 0;
  virtual com::HRESULT EnumNTService(const std::string& server, int32_t active_only,
                                     std::string* services) = 0;
  virtual com::HRESULT GetCurTime(std::string* time) = 0;
  virtual com::HRESULT ENCRYPTBfStr(const std::string& key, std::string* l1, std::string* l2,
                                    int32_t* result) = 0;
  virtual com::HRESULT DECRYPTBfStr(const std::string& key, std::string* l1, std::string* l2,
                                    int32_t* result) = 0;
  virtual com::HRESULT ReturnAString(std::string* text, int32_t* result) = 0;
  // Stored login passwords: a salted slow hash of `password`, and its check (1 when
  // `password` matches `stored`, else 0).
  virtual com::HRESULT HashPassword(const std::string& password, std::string* stored) = 0;
  virtual com::HRESULT VerifyPassword(const std::string& password, const std::string& stored,
                                      int32_t* result) = 0;
};

}  // namespace qx

#endif  // QX_COMMON_QX_SYSTEM_H_
