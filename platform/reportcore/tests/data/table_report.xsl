<?xml version="1.0" encoding="UTF-8"?>
<!-- A table sheet as the engines write theirs: an HTML fragment in
     UTF-16, "&minus;" in cell texts shown as the minus sign. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-16" indent="no"/>
  <xsl:template name="minus">
    <xsl:param name="text"/>
    <xsl:choose>
      <xsl:when test="contains($text, '&amp;minus;')">
        <xsl:value-of select="substring-before($text, '&amp;minus;')"/>
        <xsl:text>&#x2212;</xsl:text>
        <xsl:call-template name="minus">
          <xsl:with-param name="text" select="substring-after($text, '&amp;minus;')"/>
        </xsl:call-template>
      </xsl:when>
      <xsl:otherwise><xsl:value-of select="$text"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>
  <xsl:template match="/report">
    <body>
      <h2><xsl:value-of select="@title"/></h2>
      <table>
        <tr><xsl:for-each select="columns/column"><th><xsl:value-of select="."/></th></xsl:for-each></tr>
        <xsl:for-each select="rows/*">
          <tr>
            <xsl:for-each select="*">
              <td>
                <xsl:if test="@status"><xsl:attribute name="class"><xsl:value-of select="@status"/></xsl:attribute></xsl:if>
                <xsl:call-template name="minus"><xsl:with-param name="text" select="."/></xsl:call-template>
              </td>
            </xsl:for-each>
          </tr>
        </xsl:for-each>
      </table>
    </body>
  </xsl:template>
</xsl:stylesheet>
