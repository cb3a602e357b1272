// The result page's cells open the profile popup: a small window of fixed size beside
// the page, reused for every profile clicked.
function openMonitorProfile(profile) {
  window.open('../Monitor/profile.asp?SVRFNBR=' + encodeURIComponent(profile), 'QuolvanixProfile',
              'width=460,height=340,resizable=no,scrollbars=no,status=no,toolbar=no,menubar=no');
}
