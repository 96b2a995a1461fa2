#include "platform/trust.h"

#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS  // the URL retrieval time-out
#include "platform/win32/win32.h"

#include <future>
#include <thread>
#include <vector>

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include "base/fault.h"
#include "base/sha256.h"
#include "platform/system.h"

namespace corvane::platform {

// Copies of the certificates in a store of its own: WinVerifyTrust's kept
// state, which holds the originals, is closed (and its stores with it) as
// soon as the signature has been checked.
class SignerChain {
public:
    // `chain` begins with the signer's certificate, then its issuers.
    explicit SignerChain(const std::vector<PCCERT_CONTEXT>& chain)
        : store_(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr))
    {
        for (const PCCERT_CONTEXT certificate : chain) {
            PCCERT_CONTEXT copy = nullptr;
            if (store_ && CertAddCertificateContextToStore(store_, certificate, CERT_STORE_ADD_ALWAYS, &copy)) {
                if (!signer_)
                    signer_ = copy;
                else
                    CertFreeCertificateContext(copy);
            }
        }
    }
    ~SignerChain()
    {
        CertFreeCertificateContext(signer_);
        if (store_)
            CertCloseStore(store_, 0);
    }
    SignerChain(const SignerChain&) = delete;
    SignerChain& operator=(const SignerChain&) = delete;

    // The signer's certificate (null when it could not be copied) and the
    // store that holds it with its issuers.
    PCCERT_CONTEXT signer() const { return signer_; }
    HCERTSTORE store() const { return store_; }

private:
    HCERTSTORE store_;
    PCCERT_CONTEXT signer_ = nullptr;
};

namespace {

// MinGW-w64 declares the older 80-byte WINTRUST_DATA, which ends before the
// signature-settings pointer. This is the current layout; its size tells
// WinVerifyTrust which form it is given.
struct TrustData {
    DWORD cbStruct;
    void* pPolicyCallbackData;
    void* pSIPClientData;
    DWORD dwUIChoice;
    DWORD fdwRevocationChecks;
    DWORD dwUnionChoice;
    WINTRUST_FILE_INFO* pFile;
    DWORD dwStateAction;
    HANDLE hWVTStateData;
    WCHAR* pwszURLReference;
    DWORD dwProvFlags;
    DWORD dwUIContext;
    void* pSignatureSettings;
};
static_assert(sizeof(TrustData) == 88);
static_assert(sizeof(WINTRUST_FILE_INFO) == 32);

std::vector<NameAttribute> subject_attributes(const CERT_NAME_BLOB& subject)
{
    std::vector<NameAttribute> attributes;
    CERT_NAME_INFO* name = nullptr;
    DWORD size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_NAME, subject.pbData, subject.cbData, CRYPT_DECODE_ALLOC_FLAG,
                             nullptr, &name, &size))
        return attributes;
    for (DWORD i = 0; i < name->cRDN; ++i) {
        for (DWORD j = 0; j < name->rgRDN[i].cRDNAttr; ++j) {
            CERT_RDN_ATTR& attribute = name->rgRDN[i].rgRDNAttr[j];
            const DWORD length = CertRDNValueToStrW(attribute.dwValueType, &attribute.Value, nullptr, 0);
            std::wstring value(length, L'\0');
            CertRDNValueToStrW(attribute.dwValueType, &attribute.Value, value.data(), length);
            value.resize(length > 0 ? length - 1 : 0);  // the count includes the terminating NUL
            attributes.push_back({attribute.pszObjId, narrow(value)});
        }
    }
    LocalFree(name);
    return attributes;
}

// SHA-256 of the DER-encoded SubjectPublicKeyInfo; empty when it cannot be encoded.
std::string public_key_sha256(const CERT_PUBLIC_KEY_INFO& key)
{
    BYTE* encoded = nullptr;
    DWORD size = 0;
    if (!CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, &key, CRYPT_ENCODE_ALLOC_FLAG, nullptr,
                             &encoded, &size))
        return {};
    std::string digest = sha256_hex(std::string_view(reinterpret_cast<const char*>(encoded), size));
    LocalFree(encoded);
    return digest;
}

// The signer's certificate and its issuers as WinVerifyTrust's kept state
// holds them; empty when the state names no signer.
std::vector<PCCERT_CONTEXT> signer_certificates(HANDLE state)
{
    std::vector<PCCERT_CONTEXT> chain;
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(state);
    CRYPT_PROVIDER_SGNR* signer = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    for (DWORD i = 0; signer && i < signer->csCertChain; ++i) {
        CRYPT_PROVIDER_CERT* certificate = WTHelperGetProvCertFromChain(signer, i);
        if (!certificate || !certificate->pCert)
            break;
        chain.push_back(certificate->pCert);
    }
    return chain;
}

RevocationAnswer chain_revocation(const SignerChain& chain, std::chrono::milliseconds limit)
{
    CERT_CHAIN_PARA parameters{};
    parameters.cbSize = sizeof parameters;
    parameters.dwUrlRetrievalTimeout = static_cast<DWORD>(limit.count());
    PCCERT_CHAIN_CONTEXT built = nullptr;
    // A root is trusted by being in the machine's store: no list speaks for it.
    const DWORD flags = CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT | CERT_CHAIN_REVOCATION_ACCUMULATIVE_TIMEOUT;
    if (!chain.signer() ||
        !CertGetCertificateChain(nullptr, chain.signer(), nullptr, chain.store(), &parameters, flags, nullptr, &built))
        return {RevocationAnswer::Outcome::ChainFailed, 0, describe_os_error(last_os_error())};
    const RevocationAnswer answer{RevocationAnswer::Outcome::Answered, built->TrustStatus.dwErrorStatus, {}};
    CertFreeCertificateChain(built);
    return answer;
}

}  // namespace

AuthenticodeCheck check_authenticode(const Path& file, File& open_file)
{
    static_cast<void>(open_file.rewind());  // a file that cannot be read from its start fails the check itself
    WINTRUST_FILE_INFO file_info{};
    file_info.cbStruct = sizeof file_info;
    file_info.pcwszFilePath = file.c_str();  // names the file in the check's own messages
    file_info.hFile = open_file.native();
    file_info.pgKnownSubject = nullptr;

    TrustData data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    // Revocation is checked afterwards, with a time limit WinVerifyTrust has
    // no setting for (check_revocation).
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file_info;
    // The state is kept to read the signer from it, and closed below.
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_REVOCATION_CHECK_NONE;
    data.dwUIContext = WTD_UICONTEXT_EXECUTE;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const HWND no_window = static_cast<HWND>(INVALID_HANDLE_VALUE);
    AuthenticodeCheck check;
    check.trust_result = static_cast<uint32_t>(WinVerifyTrust(no_window, &action, &data));
    if (check.trust_result == 0) {
        if (const std::vector<PCCERT_CONTEXT> chain = signer_certificates(data.hWVTStateData); !chain.empty()) {
            const CERT_INFO& signer = *chain.front()->pCertInfo;
            check.signer = SignerIdentity{subject_attributes(signer.Subject),
                                          public_key_sha256(signer.SubjectPublicKeyInfo)};
            check.chain = std::make_shared<const SignerChain>(chain);
        }
    }
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(no_window, &action, &data);
    return check;
}

RevocationAnswer check_revocation(const std::shared_ptr<const SignerChain>& chain, std::chrono::milliseconds limit)
{
    // On a thread of its own: under Wine the retrieval limit is not passed
    // on, and a CRL host that never answers would hold the caller for good.
    auto answer = std::make_shared<std::promise<RevocationAnswer>>();
    std::future<RevocationAnswer> answered = answer->get_future();
    try {
        std::thread([answer, chain, limit] { answer->set_value(chain_revocation(*chain, limit)); }).detach();
    } catch (const std::exception& e) {
        fail_invariant(std::string("cannot start the revocation check's thread: ") + e.what());
    }
    if (answered.wait_for(limit) != std::future_status::ready)
        return {RevocationAnswer::Outcome::NoAnswerInTime, 0, {}};
    return answered.get();
}

}  // namespace corvane::platform
