<?xml version="1.0" encoding="UTF-8"?>
<!-- The LayoutReport report item: the common table rendering as an HTML fragment in
     UTF-16 (the form of every report item file). -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="TableReport.xsl"/>
  <xsl:output method="html" encoding="UTF-16" indent="no"/>
  <xsl:variable name="report-class" select="'cut-sheet'"/>
</xsl:stylesheet>
