// The Alert section's page scripts.

// The policy matrix: shows the profile chosen in its select.
function radiosubmit() {
  var select = document.powersearch.SVRFNBR;
  window.location = "alertConfig.asp?TOP4=YES&SVRFNBR=" +
      encodeURIComponent(select.options[select.selectedIndex].value);
  return true;
}
